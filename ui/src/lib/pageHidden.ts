// While the window is hidden (closed to the tray, minimised) the page marks its root, and the
// stylesheet pauses every animation: a window no one sees draws no frames.
export function installHiddenMark(doc: Document = document): () => void {
  const mark = () => {
    if (doc.hidden) doc.documentElement.dataset.hidden = "";
    else delete doc.documentElement.dataset.hidden;
  };
  mark();
  doc.addEventListener("visibilitychange", mark);
  return () => doc.removeEventListener("visibilitychange", mark);
}
