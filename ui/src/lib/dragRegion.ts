// The window has no native title bar: headers, the rail and bars marked data-drag-region move it.
const INTERACTIVE = "button, a, input, textarea, select, label, [contenteditable], [role=button], [data-no-drag]";

export function installDragRegions(startDragging: () => void, toggleMaximize: () => void, doc: Document = document): void {
  doc.addEventListener("mousedown", (e) => {
    if (e.button !== 0) return;
    const target = e.target as Element | null;
    if (!target?.closest?.("[data-drag-region]") || target.closest(INTERACTIVE)) return;
    if (e.detail === 2) toggleMaximize();
    else startDragging();
  });
}
