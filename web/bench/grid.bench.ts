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
  const runs: { firstPaint: number; render: number; longest: number; frames: number; p95: number }[] = [];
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
    const scroll = await page.evaluate(async () => {
      const area = document.querySelector(".lib-scroll") as HTMLElement;
      const frames: number[] = [];
      let last = performance.now();
      await new Promise<void>((done) => {
        const step = (now: number) => {
          frames.push(now - last);
          last = now;
          if (area.scrollTop + area.clientHeight >= area.scrollHeight - 1) return done();
          area.scrollTop += 900;
          requestAnimationFrame(step);
        };
        requestAnimationFrame((now) => {
          last = now;
          requestAnimationFrame(step);
        });
      });
      return frames;
    });
    const sorted = scroll.slice().sort((a, b) => a - b);
    runs.push({
      firstPaint: paint.painted - paint.answered,
      render: paint.inserted - paint.answered,
      longest: sorted[sorted.length - 1],
      frames: scroll.length,
      p95: sorted[Math.floor(sorted.length * 0.95)],
    });
    await page.context().close();
  }
  for (const [i, r] of runs.entries()) {
    console.log(
      `run ${i + 1}: list_clips answer -> first paint ${r.firstPaint.toFixed(0)} ms (render ${r.render.toFixed(0)} ms); ` +
        `scroll to end: ${r.frames} frames, longest ${r.longest.toFixed(1)} ms, p95 ${r.p95.toFixed(1)} ms`,
    );
  }
}, 1_800_000);
