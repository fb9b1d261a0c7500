// No module of the pages imports itself through others: every import, types
// and lazy imports included, walked from the source files.
import { readdirSync, readFileSync, statSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { describe, expect, it } from "vitest";

const srcDir = resolve(import.meta.dirname, "..", "src");

function sourceFiles(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sourceFiles(path);
    return /\.(ts|tsx)$/.test(name) && !name.endsWith(".d.ts") ? [path] : [];
  });
}

// `import … from "x"`, `import type …`, `export … from "x"`, `import "x"` and `import("x")`.
const kSpecifier = /(?:\bimport\s+(?:type\s+)?(?:[\w*{}\s,]+?\s+from\s+)?|\bexport\s+(?:type\s+)?(?:\*(?:\s+as\s+\w+)?|\{[^}]*\})\s+from\s+|\bimport\s*\(\s*)["']([^"']+)["']/g;

function specifiersOf(text: string): string[] {
  // Comments may quote code; they are no imports.
  const code = text.replace(/\/\*[\s\S]*?\*\//g, "").replace(/^\s*\/\/.*$/gm, "");
  return [...code.matchAll(kSpecifier)].map((m) => m[1]);
}

function importsOf(file: string, text: string): string[] {
  const out: string[] = [];
  for (const spec of specifiersOf(text)) {
    if (!spec.startsWith(".")) continue;
    const base = resolve(dirname(file), spec);
    const found = [base, `${base}.ts`, `${base}.tsx`, join(base, "index.ts"), join(base, "index.tsx")].find((p) => {
      try {
        return statSync(p).isFile() && /\.(ts|tsx)$/.test(p);
      } catch {
        return false;
      }
    });
    if (found) out.push(found);
  }
  return out;
}

/** The strongly connected groups of more than one module (or a module importing itself). */
function importCycles(graph: Map<string, string[]>): string[][] {
  let index = 0;
  const order = new Map<string, number>();
  const low = new Map<string, number>();
  const stack: string[] = [];
  const onStack = new Set<string>();
  const cycles: string[][] = [];
  const visit = (v: string) => {
    order.set(v, index);
    low.set(v, index);
    index++;
    stack.push(v);
    onStack.add(v);
    for (const w of graph.get(v) ?? []) {
      if (!order.has(w)) {
        visit(w);
        low.set(v, Math.min(low.get(v)!, low.get(w)!));
      } else if (onStack.has(w)) {
        low.set(v, Math.min(low.get(v)!, order.get(w)!));
      }
    }
    if (low.get(v) === order.get(v)) {
      const group: string[] = [];
      let w: string;
      do {
        w = stack.pop()!;
        onStack.delete(w);
        group.push(w);
      } while (w !== v);
      if (group.length > 1 || (graph.get(v) ?? []).includes(v)) cycles.push(group.sort());
    }
  };
  for (const v of graph.keys()) if (!order.has(v)) visit(v);
  return cycles;
}

describe("imports of the pages", () => {
  it("finds a circle when there is one", () => {
    const graph = new Map([
      ["a", ["b"]],
      ["b", ["c"]],
      ["c", ["a", "d"]],
      ["d", []],
      ["e", ["e"]],
    ]);
    expect(importCycles(graph)).toEqual([["a", "b", "c"], ["e"]]);
    const text = [
      'import type { A } from "./a";',
      'import {\n  x,\n  type Y,\n} from "./multi";',
      'export { b } from "../b";',
      'export * from "./all";',
      'import "./styles.css";',
      'const m = import("./lazy");',
      '// import { no } from "./comment";',
      'import { create } from "zustand";',
    ].join("\n");
    expect(specifiersOf(text)).toEqual(["./a", "./multi", "../b", "./all", "./styles.css", "./lazy", "zustand"]);
  });

  it("has no circle in web/src", () => {
    const files = sourceFiles(srcDir);
    const graph = new Map(files.map((f) => [f, importsOf(f, readFileSync(f, "utf8"))]));
    expect(files.length).toBeGreaterThan(50);
    expect([...graph.values()].flat().length).toBeGreaterThan(100);
    const named = importCycles(graph).map((group) => group.map((f) => relative(srcDir, f)));
    expect(named).toEqual([]);
  });
});
