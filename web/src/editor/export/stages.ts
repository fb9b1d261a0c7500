// Where an export's time goes: each stage's total, published at the end as
// User Timing measures ("export.draw", …) that a profiler or a benchmark
// reads with performance.getEntriesByType("measure"), and the mark
// "export.frames" whose detail counts the frames painted and passed through.
// "audio" is the time spent making the sound beside the frames; "audiowait"
// the time the frames waited for it, "finish" the end of the sound track.
export type Stage = "audio" | "audiowait" | "finish" | "decode" | "draw" | "readback" | "encode" | "write" | "finalize";

export class StageClock {
  private totals = new Map<Stage, number>();
  /** Frames handed to the encoder as decoded, and frames painted first. */
  readonly frames = { direct: 0, painted: 0 };
  private readonly began = performance.now();

  async time<T>(stage: Stage, work: () => Promise<T>): Promise<T> {
    const start = performance.now();
    try {
      return await work();
    } finally {
      this.add(stage, performance.now() - start);
    }
  }

  timeSync<T>(stage: Stage, work: () => T): T {
    const start = performance.now();
    try {
      return work();
    } finally {
      this.add(stage, performance.now() - start);
    }
  }

  add(stage: Stage, ms: number): void {
    this.totals.set(stage, (this.totals.get(stage) ?? 0) + ms);
  }

  publish(): void {
    try {
      performance.measure("export.total", { start: this.began, duration: performance.now() - this.began });
      for (const [stage, ms] of this.totals) performance.measure(`export.${stage}`, { start: this.began, duration: ms });
      performance.mark("export.frames", { detail: { ...this.frames } });
    } catch {
      // Without measures the figures are simply not kept.
    }
  }
}
