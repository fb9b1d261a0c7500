// Large libraries: a card far from the viewport is a light stand-in of the
// same size until it first comes near, so a list of thousands of clips paints
// at once and scrolling builds only the cards it reaches. Once built, a card
// stays (its hover, menu and copied states live in it).
import { memo, useLayoutEffect, useRef, useState } from "react";
import { ClipCard, type ClipCardProps } from "./ClipCard";

/** Cards built with the first paint, whatever their position. */
export const kEagerCards = 24;
/** How far beyond the viewport a stand-in starts building its card. */
const kMargin = "800px 0px";

type Wake = () => void;
const waiting = new Map<Element, Wake>();
let observer: IntersectionObserver | null = null;

// Cards already skip layout and paint while off screen; where the engine says
// when that changes, the stand-in follows the same signal instead of adding
// an observer that would measure thousands of boxes on every frame.
function watch(element: Element, wake: Wake): () => void {
  if ("oncontentvisibilityautostatechange" in element) {
    const onChange = (event: Event) => {
      if ((event as Event & { skipped: boolean }).skipped) return;
      element.removeEventListener("contentvisibilityautostatechange", onChange);
      wake();
    };
    element.addEventListener("contentvisibilityautostatechange", onChange);
    return () => element.removeEventListener("contentvisibilityautostatechange", onChange);
  }
  if (typeof IntersectionObserver === "undefined") {
    wake();
    return () => undefined;
  }
  observer ??= new IntersectionObserver(
    (entries) => {
      for (const entry of entries) {
        if (!entry.isIntersecting) continue;
        const wakeUp = waiting.get(entry.target);
        waiting.delete(entry.target);
        observer?.unobserve(entry.target);
        wakeUp?.();
      }
    },
    { rootMargin: kMargin },
  );
  waiting.set(element, wake);
  observer.observe(element);
  return () => {
    waiting.delete(element);
    observer?.unobserve(element);
  };
}

export const LazyCard = memo(function LazyCard({ eager, ...props }: ClipCardProps & { eager: boolean }) {
  const [built, setBuilt] = useState(eager);
  const stand = useRef<HTMLElement>(null);
  // Before the frame is drawn: the engine tells the first visibility state while drawing it.
  useLayoutEffect(() => {
    if (built || !stand.current) return;
    return watch(stand.current, () => setBuilt(true));
  }, [built]);
  if (built) return <ClipCard {...props} />;
  return (
    <article ref={stand} className="card card--pending" data-kind={props.clip.kind} aria-hidden="true">
      <div className="card__media" />
    </article>
  );
});
