// The editor's folders depend on each other one way: a folder imports only
// folders below it in this order, no file imports itself back through
// others, and the rest of the page reaches the editor only through its entry
// points.
import { readdirSync, readFileSync, statSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { describe, expect, it } from "vitest";

const src = resolve(import.meta.dirname, "../src");
const editor = join(src, "editor");
const kOrder = ["model", "media", "render", "store", "preview", "share", "export", "timeline", "workspace", "projects", "."];
/** What the main page may import; everything else loads with the editor. */
const kEntries = ["open.ts", "MontageDialog.tsx", "share/share.ts", "Editor.tsx"];

function files(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return files(path);
    return /\.(ts|tsx)$/.test(name) ? [path] : [];
  });
}

function resolveImport(from: string, spec: string): string | null {
  if (!spec.startsWith(".")) return null;
  const base = resolve(dirname(from), spec);
  for (const candidate of [base, `${base}.ts`, `${base}.tsx`]) {
    try {
      if (statSync(candidate).isFile()) return candidate;
    } catch {
      // Try the next spelling.
    }
  }
  return null;
}

function importsOf(file: string): { target: string; dynamic: boolean }[] {
  const text = readFileSync(file, "utf8");
  const out: { target: string; dynamic: boolean }[] = [];
  for (const m of text.matchAll(/(?:^|\n)\s*(?:import|export)[^;"']*?from\s*["']([^"']+)["']/g)) {
    const target = resolveImport(file, m[1]);
    if (target) out.push({ target, dynamic: false });
  }
  for (const m of text.matchAll(/import\(\s*["']([^"']+)["']\s*\)/g)) {
    const target = resolveImport(file, m[1]);
    if (target) out.push({ target, dynamic: true });
  }
  return out;
}

const room = (file: string) => {
  const rel = relative(editor, file);
  return rel.includes("/") ? rel.split("/")[0] : ".";
};

describe("editor folders", () => {
  const editorFiles = files(editor);
  const graph = new Map(editorFiles.map((f) => [f, importsOf(f).filter((i) => i.target.startsWith(editor))]));

  it("every file lives in a known folder", () => {
    expect(editorFiles.map(room).filter((r) => !kOrder.includes(r))).toEqual([]);
  });

  it("imports run from higher folders to lower ones only", () => {
    const upward: string[] = [];
    for (const [file, imports] of graph) {
      for (const { target, dynamic } of imports) {
        if (dynamic && relative(editor, target) === "Editor.tsx") continue; // the lazy root, loaded on demand
        if (kOrder.indexOf(room(target)) > kOrder.indexOf(room(file))) upward.push(`${relative(editor, file)} -> ${relative(editor, target)}`);
      }
    }
    expect(upward).toEqual([]);
  });

  it("no file reaches itself again through its imports", () => {
    const state = new Map<string, "open" | "done">();
    const cycles: string[] = [];
    const visit = (file: string, path: string[]) => {
      if (state.get(file) === "done") return;
      if (state.get(file) === "open") {
        cycles.push([...path.slice(path.indexOf(file)), file].map((f) => relative(editor, f)).join(" -> "));
        return;
      }
      state.set(file, "open");
      for (const { target } of graph.get(file) ?? []) visit(target, [...path, file]);
      state.set(file, "done");
    };
    for (const file of editorFiles) visit(file, []);
    expect(cycles).toEqual([]);
  });

  it("the rest of the page imports only the editor's entry points", () => {
    const outside = files(src).filter((f) => !f.startsWith(editor + "/"));
    const reached = new Set<string>();
    for (const file of outside) for (const { target } of importsOf(file)) if (target.startsWith(editor + "/")) reached.add(relative(editor, target));
    expect([...reached].filter((r) => !kEntries.includes(r))).toEqual([]);
  });
});
