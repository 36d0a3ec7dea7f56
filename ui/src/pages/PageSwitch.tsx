// The page the window shows. A change of page remounts it, sliding in from the side it lies on.
import { useEffect, useRef, useState } from "react";
import { useLib, useNavigation } from "../app/AppState";
import { deferred } from "../components/deferred";
import type { SectionId } from "../lib/settings";
import { pageDirection, pageOrder, shownPage, type ShownPage } from "../lib/pages";
import { LibraryPage } from "./LibraryPage";

// Only the library is drawn at the start; the other pages load when first shown.
const SettingsPage = deferred(() => import("./SettingsPage").then((m) => m.SettingsPage));
const SpacesPage = deferred(() => import("./SpacesPage").then((m) => m.SpacesPage));
const TagsPage = deferred(() => import("./TagsPage").then((m) => m.TagsPage));
const TrashPage = deferred(() => import("./TrashPage").then((m) => m.TrashPage));

export function PageSwitch({ mainWidth }: { mainWidth: number }) {
  const { page, tagsOpen, settings } = useNavigation();
  const lib = useLib();
  const shown = shownPage(page, tagsOpen, settings !== null);

  const order = pageOrder(shown, lib.filter.status === "unread");
  const prevOrder = useRef(order);
  const [slide, setSlide] = useState({ dir: 1, flip: false });
  useEffect(() => {
    if (prevOrder.current === order) return;
    setSlide((s) => ({ dir: pageDirection(prevOrder.current, order), flip: !s.flip }));
    prevOrder.current = order;
  }, [order]);

  return (
    <div key={String(slide.flip)} className="page-in flex min-h-0 flex-1 flex-col" style={{ ["--page-dir" as string]: slide.dir }}>
      <PageOf shown={shown} settings={settings} mainWidth={mainWidth} />
    </div>
  );
}

function PageOf({ shown, settings, mainWidth }: { shown: ShownPage; settings: SectionId | null; mainWidth: number }) {
  if (settings) return <SettingsPage section={settings} mainWidth={mainWidth} />;
  switch (shown) {
    case "tags":
      return <TagsPage />;
    case "spaces":
      return <SpacesPage />;
    case "trash":
      return <TrashPage />;
    default:
      return <LibraryPage />;
  }
}
