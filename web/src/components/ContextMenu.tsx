import { useCallback, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { placeMenu, stepActive, type MenuAnchor, type MenuKeyMove } from "../lib/menuPlacement";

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

// Where the focus goes back to when the menu closes: the element that had
// it when the menu opened, while that is still in the page and nothing else
// (a dialog the chosen entry opened) has taken the focus since.
function giveFocusBack(opener: Element | null, menu: HTMLElement | null): void {
  const now = document.activeElement;
  const focusLeft = !now || now === document.body || (menu !== null && menu.contains(now));
  if (!focusLeft) return;
  if (opener instanceof HTMLElement && opener.isConnected) opener.focus({ preventScroll: true });
}

export function ContextMenu({ anchor, items, onClose, label }: ContextMenuProps) {
  const ref = useRef<HTMLDivElement>(null);
  const buttons = useRef<(HTMLButtonElement | null)[]>([]);
  const stops = items.map((item) => ({ navigable: isNavigable(item), danger: isAction(item) && item.danger === true }));
  const [active, setActive] = useState(() => (anchor.keyboard ? stepActive(stops, -1, "first") : -1));
  // Handlers read the latest props without re-subscribing on every render.
  const latest = useRef({ items, onClose, active, stops });
  latest.current = { items, onClose, active, stops };
  const opener = useRef<Element | null>(null);

  // Measured and placed before the first paint, and again when the point
  // moves. The layout size, not the drawn box: the opening animation draws
  // the menu a little smaller at first, and a menu placed by that size runs
  // past the window's edge.
  useLayoutEffect(() => {
    const menu = ref.current;
    if (!menu) return;
    const place = placeMenu(anchor, { width: menu.offsetWidth, height: menu.offsetHeight }, { width: window.innerWidth, height: window.innerHeight });
    menu.style.left = `${place.left}px`;
    menu.style.top = `${place.top}px`;
    menu.style.setProperty("--menu-origin", place.origin);
  }, [anchor.x, anchor.y, anchor.minWidth]);

  // The focus moves into the menu when it opens (onto the active entry, or
  // the menu itself while none is), and back to its opener when it closes.
  useLayoutEffect(() => {
    const menu = ref.current;
    opener.current = document.activeElement;
    return () => giveFocusBack(opener.current, menu);
  }, []);
  useLayoutEffect(() => {
    const target = active >= 0 ? buttons.current[active] : ref.current;
    if (target && document.activeElement !== target) target.focus({ preventScroll: true });
    if (active >= 0) target?.scrollIntoView?.({ block: "nearest" });
  }, [active]);

  const choose = useCallback((index: number) => {
    const item = latest.current.items[index];
    if (!item || !isAction(item) || item.disabled) return;
    latest.current.onClose();
    item.onSelect();
  }, []);

  useEffect(() => {
    const kMoves: Record<string, MenuKeyMove> = { ArrowDown: "next", ArrowUp: "previous", Home: "first", End: "last" };
    const onKey = (event: KeyboardEvent) => {
      event.stopImmediatePropagation();
      event.stopPropagation();
      const { items: list, active: current, stops: now } = latest.current;
      const move = kMoves[event.key];
      if (event.key === "Escape" || event.key === "Tab") {
        // Tab leaves a menu as Escape does: the focus goes back to its opener.
        event.preventDefault();
        latest.current.onClose();
      } else if (move) {
        event.preventDefault();
        setActive(stepActive(now, current, move));
      } else if (event.key === "Enter" || event.key === " ") {
        const item = list[current];
        if (current >= 0 && item && isAction(item) && !item.disabled) {
          event.preventDefault();
          choose(current);
        } else if (event.key === " ") {
          event.preventDefault();
        }
      }
    };
    const onPress = (event: MouseEvent) => {
      if (ref.current && event.target instanceof Node && ref.current.contains(event.target)) return;
      latest.current.onClose();
    };
    const onLeave = () => latest.current.onClose();
    // Scrolling the page under the menu neither moves nor closes it: only a
    // press elsewhere, the window losing the focus and resizing do.
    window.addEventListener("keydown", onKey, true);
    window.addEventListener("mousedown", onPress, true);
    window.addEventListener("blur", onLeave);
    window.addEventListener("resize", onLeave);
    return () => {
      window.removeEventListener("keydown", onKey, true);
      window.removeEventListener("mousedown", onPress, true);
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
      tabIndex={-1}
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
            ref={(el) => {
              buttons.current[index] = el;
            }}
            type="button"
            tabIndex={-1}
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
  // `keyboard`: opened by a key (a click whose detail is 0), so the first entry takes the focus.
  const openBelow = useCallback((element: Element, alignRight = false, keyboard = false) => {
    const rect = element.getBoundingClientRect();
    const at = alignRight ? { x: rect.right, y: rect.bottom + 6 } : { x: rect.left, y: rect.bottom + 6, minWidth: rect.width };
    setAnchor(keyboard ? { ...at, keyboard } : at);
  }, []);
  const close = useCallback(() => setAnchor(null), []);
  return { anchor, openAt, openBelow, close };
}
