import { useCallback, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { placeMenu, stepActive, type MenuAnchor } from "../lib/menuPlacement";

export type { MenuAnchor } from "../lib/menuPlacement";

export type MenuItem =
  | { separator: true }
  | { heading: string }
  | {
      label: string;
      onSelect: () => void;
      icon?: ReactNode;
      kbd?: string;
      danger?: boolean;
      disabled?: boolean;
      checked?: boolean;
    };

type ActionItem = Extract<MenuItem, { onSelect: () => void }>;

function isAction(item: MenuItem): item is ActionItem {
  return "onSelect" in item;
}

function isNavigable(item: MenuItem): boolean {
  return isAction(item) && !item.disabled;
}

export interface ContextMenuProps {
  anchor: MenuAnchor;
  items: MenuItem[];
  onClose: () => void;
  label: string;
}

interface ScrollPosition {
  box: Element;
  top: number;
  left: number;
}

// Every box that holds the point (the menu aside), with where it is scrolled now.
function scrollPositionsAt(point: MenuAnchor, menu: Element | null): ScrollPosition[] {
  const out: ScrollPosition[] = [];
  const first = document.elementsFromPoint(point.x, point.y).find((el) => !menu?.contains(el));
  for (let box: Element | null = first ?? null; box; box = box.parentElement) out.push({ box, top: box.scrollTop, left: box.scrollLeft });
  const page = document.scrollingElement;
  if (page && !out.some((u) => u.box === page)) out.push({ box: page, top: page.scrollTop, left: page.scrollLeft });
  return out;
}

export function ContextMenu({ anchor, items, onClose, label }: ContextMenuProps) {
  const ref = useRef<HTMLDivElement>(null);
  const [active, setActive] = useState(-1);
  // Handlers read the latest props without re-subscribing on every render.
  const latest = useRef({ items, onClose, active });
  latest.current = { items, onClose, active };
  const anchorAtOpen = useRef(anchor);

  // Measured and placed before the first paint, and again when the point moves.
  useLayoutEffect(() => {
    const menu = ref.current;
    if (!menu) return;
    const rect = menu.getBoundingClientRect();
    const place = placeMenu(anchor, { width: rect.width, height: rect.height }, { width: window.innerWidth, height: window.innerHeight });
    menu.style.left = `${place.left}px`;
    menu.style.top = `${place.top}px`;
    menu.style.setProperty("--menu-origin", place.origin);
  }, [anchor.x, anchor.y, anchor.minWidth]);

  const choose = useCallback((index: number) => {
    const item = latest.current.items[index];
    if (!item || !isAction(item) || item.disabled) return;
    latest.current.onClose();
    item.onSelect();
  }, []);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      event.stopImmediatePropagation();
      event.stopPropagation();
      const { items: list, active: current } = latest.current;
      if (event.key === "Escape") {
        event.preventDefault();
        latest.current.onClose();
      } else if (event.key === "ArrowDown" || event.key === "ArrowUp") {
        event.preventDefault();
        setActive(stepActive(list.map(isNavigable), current, event.key === "ArrowDown" ? 1 : -1));
      } else if (event.key === "Enter") {
        const item = list[current];
        if (current >= 0 && item && isAction(item) && !item.disabled) {
          event.preventDefault();
          choose(current);
        }
      }
    };
    const onPress = (event: MouseEvent) => {
      if (ref.current && event.target instanceof Node && ref.current.contains(event.target)) return;
      latest.current.onClose();
    };
    const onLeave = () => latest.current.onClose();
    // The menu stays where it opened: once the page under it scrolls, what it
    // was opened on has moved away (a windowed list may even drop it), so it
    // closes, as desktop menus do. Only a real move counts: a scroll that
    // ended just before the menu opened still reports once afterwards.
    const under = scrollPositionsAt(anchorAtOpen.current, ref.current);
    const onScroll = (event: Event) => {
      const target = event.target === document ? document.scrollingElement : event.target;
      const was = under.find((u) => u.box === target);
      if (was && (was.box.scrollTop !== was.top || was.box.scrollLeft !== was.left)) latest.current.onClose();
    };
    window.addEventListener("keydown", onKey, true);
    window.addEventListener("mousedown", onPress, true);
    window.addEventListener("scroll", onScroll, true);
    window.addEventListener("blur", onLeave);
    window.addEventListener("resize", onLeave);
    return () => {
      window.removeEventListener("keydown", onKey, true);
      window.removeEventListener("mousedown", onPress, true);
      window.removeEventListener("scroll", onScroll, true);
      window.removeEventListener("blur", onLeave);
      window.removeEventListener("resize", onLeave);
    };
  }, [choose]);

  const menu = (
    <div
      ref={ref}
      className="menu"
      role="menu"
      aria-label={label}
      style={{ position: "fixed", left: anchor.x, top: anchor.y, minWidth: anchor.minWidth }}
      onContextMenu={(e) => e.preventDefault()}
    >
      {items.map((item, index) => {
        if ("separator" in item) return <div key={index} className="menu__sep" role="separator" />;
        if ("heading" in item) return <div key={index} className="menu__label">{item.heading}</div>;
        const radio = item.checked !== undefined;
        return (
          <button
            key={index}
            type="button"
            className={item.danger ? "menu__item menu__item--danger" : "menu__item"}
            role={radio ? "menuitemradio" : "menuitem"}
            aria-checked={radio ? item.checked : undefined}
            data-active={index === active ? "true" : undefined}
            disabled={item.disabled}
            onMouseMove={() => {
              if (!item.disabled && active !== index) setActive(index);
            }}
            onClick={() => choose(index)}
          >
            {item.icon}
            <span>{item.label}</span>
            {item.kbd && <span className="kbd">{item.kbd}</span>}
          </button>
        );
      })}
    </div>
  );
  return createPortal(menu, document.body);
}

export function useMenuAnchor() {
  const [anchor, setAnchor] = useState<MenuAnchor | null>(null);
  const openAt = useCallback((x: number, y: number) => setAnchor({ x, y }), []);
  const openBelow = useCallback((element: Element, alignRight = false) => {
    const rect = element.getBoundingClientRect();
    setAnchor(alignRight ? { x: rect.right, y: rect.bottom + 6 } : { x: rect.left, y: rect.bottom + 6, minWidth: rect.width });
  }, []);
  const close = useCallback(() => setAnchor(null), []);
  return { anchor, openAt, openBelow, close };
}
