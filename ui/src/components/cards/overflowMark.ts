// Marks a clamped note body that holds more than it shows, so its bottom fades out. One observer
// serves every card; it reacts when the body or its text changes size, and nothing runs while the
// page is idle (a scroll-driven animation per card kept the page's animation clock running).
const observed = new WeakMap<Element, HTMLElement>();

function mark(el: HTMLElement): void {
  const over = el.scrollHeight > el.clientHeight + 1;
  if (over !== el.hasAttribute("data-overflows")) el.toggleAttribute("data-overflows", over);
}

let observer: ResizeObserver | null = null;
function sizes(): ResizeObserver | null {
  if (!observer && typeof ResizeObserver !== "undefined")
    observer = new ResizeObserver((entries) => {
      for (const e of entries) {
        const clamp = observed.get(e.target);
        if (clamp) mark(clamp);
      }
    });
  return observer;
}

/** Ref callback for a clamped body: watches it and its content until React lets it go. */
export function overflowMark(el: HTMLElement | null): (() => void) | void {
  const obs = sizes();
  if (!el || !obs) return;
  const watched = [el, ...Array.from(el.children)];
  for (const w of watched) {
    observed.set(w, el);
    obs.observe(w);
  }
  mark(el);
  return () => watched.forEach((w) => obs.unobserve(w));
}
