// Audio peaks for the timeline's waveforms: one float per 20 ms, files
// decoded one at a time.
import { decodeAudio } from "./audio";
import { RafNotifier } from "./notifier";
import { firstAudioTrack, openMediaInput } from "./source";

/** Bins of 20 ms for a file of the given length. */
export function peakBins(duration: number): number {
  return Math.ceil(duration * 50) + 1;
}

export interface WaveEntry {
  peaks: Float32Array;
  done: number;
  complete: boolean;
  failed: boolean;
}

class WaveformCache extends RafNotifier {
  private entries = new Map<string, WaveEntry>();
  private queue: { path: string; duration: number }[] = [];
  private running = false;

  get(path: string): WaveEntry | undefined {
    return this.entries.get(path);
  }

  request(path: string, duration: number): void {
    if (!this.entries.has(path) && duration > 0) {
      this.entries.set(path, { peaks: new Float32Array(peakBins(duration)), done: 0, complete: false, failed: false });
      this.queue.push({ path, duration });
    }
    void this.run();
  }

  private async run(): Promise<void> {
    if (this.running) return;
    this.running = true;
    try {
      while (this.queue.length > 0) {
        const { path } = this.queue.shift()!;
        const entry = this.entries.get(path)!;
        await this.decode(path, entry);
      }
    } finally {
      this.running = false;
    }
  }

  private async decode(path: string, entry: WaveEntry): Promise<void> {
    const input = openMediaInput(path);
    try {
      const track = await firstAudioTrack(input);
      if (!track || !(await track.canDecode())) {
        entry.failed = true;
        return;
      }
      let lastNotice = performance.now();
      const bins = entry.peaks.length;
      for await (const piece of decodeAudio(track)) {
        const channels = piece.left === piece.right ? [piece.left] : [piece.left, piece.right];
        for (const data of channels) {
          for (let i = 0; i < piece.frames; i++) {
            const bin = Math.floor((piece.t0 + i / piece.rate) * 50);
            if (bin < 0 || bin >= bins) continue;
            const v = Math.abs(data[i]);
            if (v > entry.peaks[bin]) entry.peaks[bin] = v;
          }
        }
        entry.done = piece.t0 + piece.frames / piece.rate;
        if (performance.now() - lastNotice > 250) {
          lastNotice = performance.now();
          this.notify();
        }
      }
      entry.complete = true;
    } catch {
      entry.failed = true;
    } finally {
      input.dispose();
      this.notify();
    }
  }
}

export const waveformCache = new WaveformCache();
