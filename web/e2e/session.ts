// Shared set-up of the main-page browser tests: one server and one browser per file.
import type { Browser, Page } from "playwright-core";
import { launchBrowser, openPage, startServer, type MockConfig, type PageServer } from "./harness";

export interface Session {
  server: PageServer;
  browser: Browser;
}

export async function openSession(): Promise<Session> {
  return { server: await startServer(), browser: await launchBrowser() };
}

export async function closeSession(session: Session | undefined): Promise<void> {
  await session?.browser.close();
  await session?.server.close();
}

export async function mainPage(session: Session, config: MockConfig = {}): Promise<{ page: Page; errors: string[] }> {
  const opened = await openPage(session.browser, session.server.url, config);
  await opened.page.goto(`${session.server.url}/`);
  await opened.page.locator(".titlebar").waitFor();
  return opened;
}

export interface Call {
  cmd: string;
  args: Record<string, unknown> | null;
}

export function calls(page: Page, cmd?: string): Promise<Call[]> {
  return page.evaluate((name) => {
    const all = (window as unknown as { __TALVO_MOCK__: { calls: Call[] } }).__TALVO_MOCK__.calls;
    return name ? all.filter((c) => c.cmd === name) : all;
  }, cmd);
}

export function emit(page: Page, event: string, payload: unknown): Promise<void> {
  return page.evaluate(
    ([e, p]) => (window as unknown as { __TALVO_MOCK__: { emit: (e: string, p: unknown) => void } }).__TALVO_MOCK__.emit(e as string, p),
    [event, payload] as const,
  );
}

// Text content, not rendered text: days far down the list are not drawn until scrolled to.
export const cardTitles = (page: Page) => page.locator(".card .card__title").allTextContents();
