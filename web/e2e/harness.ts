// Serves the built pages on loopback and opens them in Debian's Chromium with
// the test bridge injected.
import { createServer, type Server } from "node:http";
import { existsSync, readFileSync, statSync } from "node:fs";
import { mkdirSync } from "node:fs";
import { basename, extname, join, normalize, resolve, sep } from "node:path";
import type { AddressInfo } from "node:net";
import { chromium, type Browser, type Page } from "playwright-core";

export const distDir = resolve(process.env.TALVO_WEB_DIST ?? join(import.meta.dirname, "..", "dist"));
export const artifactsDir = resolve(process.env.TALVO_WEB_ARTIFACTS ?? join(import.meta.dirname, ".artifacts"));
const chromiumPath = process.env.TALVO_CHROMIUM ?? "/usr/bin/chromium";

const mediaDir = join(import.meta.dirname, "media");

const kTypes: Record<string, string> = {
  ".mp4": "video/mp4",
  ".jpg": "image/jpeg",
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".svg": "image/svg+xml",
};

export interface PageServer {
  url: string;
  requests: string[];
  close: () => Promise<void>;
}

// Paths that name no file get the main document, as the shell answers.
function resolveFile(urlPath: string): string {
  const clean = decodeURIComponent(urlPath.split("?")[0]).replace(/\/$/, "").replace(/^\//, "");
  const candidates = [clean, `${clean}.html`, `${clean}/index.html`, "index.html"].filter((p) => p !== "" && p !== ".html");
  for (const candidate of candidates) {
    const full = normalize(join(distDir, candidate));
    if (!full.startsWith(distDir + sep)) continue;
    if (existsSync(full) && statSync(full).isFile()) return full;
  }
  return join(distDir, "index.html");
}

// A local path as the page asks for it through the asset scheme: answered
// from e2e/media by its file name, with byte ranges so the player can seek.
function serveMedia(url: string, range: string | undefined, res: import("node:http").ServerResponse): void {
  const path = decodeURIComponent(url.slice("/asset/".length).split("?")[0]);
  const file = join(mediaDir, basename(path));
  if (!existsSync(file)) {
    res.writeHead(404).end();
    return;
  }
  const data = readFileSync(file);
  const type = kTypes[extname(file)] ?? "application/octet-stream";
  const match = range ? /^bytes=(\d*)-(\d*)$/.exec(range) : null;
  if (!match) {
    res.writeHead(200, { "content-type": type, "content-length": data.length, "accept-ranges": "bytes" });
    res.end(data);
    return;
  }
  const start = match[1] === "" ? Math.max(0, data.length - Number(match[2])) : Number(match[1]);
  const end = match[1] !== "" && match[2] !== "" ? Math.min(Number(match[2]), data.length - 1) : data.length - 1;
  res.writeHead(206, {
    "content-type": type,
    "content-length": end - start + 1,
    "content-range": `bytes ${start}-${end}/${data.length}`,
    "accept-ranges": "bytes",
  });
  res.end(data.subarray(start, end + 1));
}

export async function startServer(): Promise<PageServer> {
  if (!existsSync(join(distDir, "index.html"))) throw new Error(`no built pages in ${distDir}: run npm run build first`);
  const requests: string[] = [];
  const server: Server = createServer((req, res) => {
    requests.push(req.url ?? "/");
    if ((req.url ?? "").startsWith("/asset/")) {
      serveMedia(req.url ?? "", req.headers.range, res);
      return;
    }
    const file = resolveFile(req.url ?? "/");
    res.writeHead(200, { "content-type": kTypes[extname(file)] ?? "application/octet-stream", "cache-control": "no-store" });
    res.end(readFileSync(file));
  });
  await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
  const { port } = server.address() as AddressInfo;
  return {
    url: `http://127.0.0.1:${port}`,
    requests,
    close: () => new Promise<void>((done) => server.close(() => done())),
  };
}

export async function launchBrowser(): Promise<Browser> {
  if (!existsSync(chromiumPath)) throw new Error(`${chromiumPath} is missing: install Debian's chromium (scripts/setup)`);
  // Playwright gives every launch a fresh, empty profile of its own.
  return chromium.launch({
    executablePath: chromiumPath,
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
}

const fixtures = readFileSync(join(import.meta.dirname, "fixtures.json"), "utf8");
const mockSource = readFileSync(join(import.meta.dirname, "mock-bridge.js"), "utf8");

export interface MockConfig {
  fail?: Record<string, string>;
  /** Replaces the fixture clips (times may be given as `ago` ms before load). */
  clips?: unknown[];
  /** Replaces the fixture clips with this many generated ones. */
  generateClips?: number;
  status?: unknown;
  update?: unknown;
  settings?: Record<string, unknown>;
  recorder?: Record<string, unknown>;
  importSources?: unknown[];
  /** Window size; 1320 × 840 unless given. */
  viewport?: { width: number; height: number };
  pickedFolder?: string | null;
  /** Leave the bridge out entirely (an ordinary browser tab). */
  noBridge?: boolean;
}

export async function openPage(browser: Browser, _url: string, config: MockConfig = {}): Promise<{ page: Page; errors: string[] }> {
  const context = await browser.newContext({ viewport: config.viewport ?? { width: 1320, height: 840 } });
  const page = await context.newPage();
  page.setDefaultTimeout(20000);
  const errors: string[] = [];
  page.on("pageerror", (error) => errors.push(String(error)));
  if (!config.noBridge) {
    await page.addInitScript({
      content: `window.__TALVO_FIXTURES__ = ${fixtures};\nwindow.__TALVO_MOCK_CONFIG__ = ${JSON.stringify(config)};\n${mockSource}`,
    });
  }
  return { page, errors };
}

export function artifact(name: string): string {
  mkdirSync(artifactsDir, { recursive: true });
  return join(artifactsDir, name);
}
