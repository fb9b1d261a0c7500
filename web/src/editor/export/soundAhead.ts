// An export's sound is made beside its picture, not between its frames:
// mixing a block of sound and waiting for the sound encoder took 30% of an
// export's time when the frame loop waited for each block in turn. Here one
// task mixes and encodes block after block, a little ahead of the picture,
// while the frame loop goes on; the loop waits only when the sound has
// fallen behind the picture. Sound ahead of the picture costs the file's
// writer little (its packets are small and wait to be interleaved); picture
// ahead of the sound would hold every frame in memory until the sound caught
// up, hence the wait.

/** Samples of sound asked for ahead of the picture. */
export const kSoundLead = 2 * 48_000;

export class SoundAhead {
  /** Samples mixed and handed to the encoder so far. */
  private made = 0;
  private wanted = 0;
  private task: Promise<void> | null = null;
  private failure: { error: unknown } | null = null;
  private stopped = false;
  /** Woken after each block and when the task ends. */
  private waiters: (() => void)[] = [];
  /** Time spent making sound, in ms (beside the picture, not added to it). */
  busyMs = 0;

  /**
   * `block(from, frames)` mixes and encodes `frames` samples from sample
   * `from`; it is never called again before its last call has finished.
   */
  constructor(
    private readonly total: number,
    private readonly blockFrames: number,
    private readonly block: (from: number, frames: number) => Promise<void>,
  ) {}

  get fed(): number {
    return this.made;
  }

  /** Asks for the sound up to sample `upTo`, without waiting for it. */
  want(upTo: number): void {
    this.check();
    this.wanted = Math.max(this.wanted, Math.min(upTo, this.total));
    if (this.task || this.stopped || this.made >= this.wanted) return;
    const task: Promise<void> = this.run().finally(() => {
      if (this.task === task) this.task = null;
      this.wake();
    });
    this.task = task;
  }

  /** Whether the picture at sample `at` must wait for the sound. */
  behind(at: number): boolean {
    return this.made < Math.min(at, this.total);
  }

  /** Waits until the sound reaches sample `upTo`; throws what went wrong making it. */
  async reach(upTo: number): Promise<void> {
    const goal = Math.min(upTo, this.total);
    this.want(goal);
    while (this.made < goal && this.task) {
      await new Promise<void>((resolve) => this.waiters.push(resolve));
      this.check();
    }
    this.check();
    if (this.made < goal) throw new Error("the sound stopped before its end");
  }

  /** Throws what went wrong making the sound, if anything did. */
  check(): void {
    if (this.failure) throw this.failure.error;
  }

  /** Asks for no more sound; resolves once the block under way is done. */
  async stop(): Promise<void> {
    this.stopped = true;
    await this.task;
  }

  private wake(): void {
    const waiters = this.waiters;
    this.waiters = [];
    for (const w of waiters) w();
  }

  private async run(): Promise<void> {
    try {
      while (!this.stopped && this.made < this.wanted) {
        const frames = Math.min(this.blockFrames, this.total - this.made);
        const began = performance.now();
        await this.block(this.made, frames);
        this.busyMs += performance.now() - began;
        this.made += frames;
        this.wake();
      }
    } catch (error) {
      this.failure ??= { error };
      this.stopped = true;
    }
  }
}
