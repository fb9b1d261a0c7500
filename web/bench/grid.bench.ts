// The library grid with 10,000 clips against the test bridge: time from the
// list_clips answer to the grid's first paint, and the longest frame while
// scrolling to the end. Prints figures; asserts nothing about time.
import { afterAll, beforeAll, it } from "vitest";
import type { Browser } from "playwright-core";
import { launchBrowser, openPage, startServer, type PageServer } from "../e2e/harness";

const kClips = Number(process.env.TALVO_BENCH_CLIPS ?? 10_000);
let server: PageServer;
let browser: Browser;

beforeAll(async () => {
  server = await startServer();
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser?.close();
  await server?.close();
});

// Runs in the page before its scripts: notes the first frame painted after
// the first card entered the document.
const kPaintProbe = `
  new MutationObserver((_, observer) => {
    if (!document.querySelector(".card")) return;
    observer.disconnect();
    const inserted = performance.now();
    requestAnimationFrame(() => setTimeout(() => { window.__gridPaint = { inserted, painted: performance.now() }; }, 0));
  }).observe(document, { childList: true, subtree: true });
`;

it(`grid of ${kClips} clips: first paint and scrolling`, async () => {
  const runs: Record<"firstPaint" | "render" | "longest" | "frames" | "p95" | "p50" | "builtLongest" | "builtP95" | "builtP50", number>[] = [];
  const kRuns = Number(process.env.TALVO_BENCH_RUNS ?? 1);
  for (let run = 0; run < kRuns; run++) {
    const { page } = await openPage(browser, server.url, { generateClips: kClips });
    await page.addInitScript({ content: kPaintProbe });
    await page.goto(`${server.url}/`);
    await page.waitForFunction("window.__gridPaint !== undefined", undefined, { timeout: 60_000 });
    const paint = await page.evaluate(() => {
      const w = window as unknown as { __gridPaint: { inserted: number; painted: number }; __TALVO_MOCK__: { answeredAt: Record<string, number> } };
      return { answered: w.__TALVO_MOCK__.answeredAt.list_clips, ...w.__gridPaint };
    });
    await page.waitForLoadState("networkidle");
    // 900 px a frame down to the end (cards are built on the way), then the
    // same speed back up over the first 30,000 px, where everything is built:
    // the second figure is what the machine itself costs per frame.
    const passes = await page.evaluate(async () => {
      const area = document.querySelector(".lib-scroll") as HTMLElement;
      const pass = (step: number, done: () => boolean) =>
        new Promise<number[]>((resolve) => {
          const frames: number[] = [];
          let last = 0;
          const tick = (now: number) => {
            frames.push(now - last);
            last = now;
            if (done()) return resolve(frames);
            area.scrollTop += step;
            requestAnimationFrame(tick);
          };
          requestAnimationFrame((now) => {
            last = now;
            requestAnimationFrame(tick);
          });
        });
      const down = await pass(900, () => area.scrollTop + area.clientHeight >= area.scrollHeight - 1);
      area.scrollTop = 30_000;
      await new Promise((r) => setTimeout(r, 500));
      const again = await pass(-900, () => area.scrollTop <= 0);
      return { down, again };
    });
    const stats = (frames: number[]) => {
      const sorted = frames.slice().sort((a, b) => a - b);
      return { count: frames.length, longest: sorted[sorted.length - 1], p95: sorted[Math.floor(sorted.length * 0.95)], p50: sorted[Math.floor(sorted.length / 2)] };
    };
    const down = stats(passes.down);
    const again = stats(passes.again);
    runs.push({
      firstPaint: paint.painted - paint.answered,
      render: paint.inserted - paint.answered,
      longest: down.longest,
      frames: down.count,
      p95: down.p95,
      p50: down.p50,
      builtLongest: again.longest,
      builtP95: again.p95,
      builtP50: again.p50,
    });
    await page.context().close();
  }
  for (const [i, r] of runs.entries()) {
    console.log(
      `run ${i + 1}: list_clips answer -> first paint ${r.firstPaint.toFixed(0)} ms (render ${r.render.toFixed(0)} ms); ` +
        `scroll to end: ${r.frames} frames, longest ${r.longest.toFixed(1)} ms, p95 ${r.p95.toFixed(1)} ms, median ${r.p50.toFixed(1)} ms; ` +
        `same scroll over built cards: longest ${r.builtLongest.toFixed(1)} ms, p95 ${r.builtP95.toFixed(1)} ms, median ${r.builtP50.toFixed(1)} ms`,
    );
  }
}, 1_800_000);
