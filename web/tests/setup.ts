// The page's modules look for the shell's bridge when they load; install the
// fake one on a window-like global first.
import { bridge } from "./fakeBridge";

const g = globalThis as unknown as { window?: unknown; __TALVO__?: unknown };
g.window = globalThis;
g.__TALVO__ = bridge;
