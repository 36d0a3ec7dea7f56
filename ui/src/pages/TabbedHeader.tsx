import type { ReactNode } from "react";
import { HeaderTabs } from "../components/library/HeaderTabs";
import { PageHeader } from "../components/library/PageHeader";
import { t } from "../lib/i18n";
import type { Tab } from "../lib/search";

export type TabKey = Exclude<Tab, null>;

/** The library's tabs, in the header of every page that has them. */
export function headerTabs(): { key: TabKey; label: string }[] {
  return [
    { key: "everything", label: t("Everything") },
    { key: "spaces", label: t("Spaces") },
    { key: "later", label: t("Read later") },
  ];
}

/** A page's header: the tabs at the top right, the page's title below. */
export function TabbedHeader(p: {
  current: Tab;
  onChoose: (tab: TabKey) => void;
  title: string;
  subtitle: string;
  onBack?: () => void;
  right?: ReactNode;
}) {
  return (
    <header className="t-header flex flex-col gap-2 pt-2 pr-8 pb-4 pl-[calc(32px+var(--chrome-left))] max-[560px]:pr-4 max-[560px]:pl-[calc(16px+var(--chrome-left))]">
      {/* Only the tab row shares the window's top edge with the caption buttons. */}
      <div data-drag-region className="flex h-9 items-center justify-end pr-[var(--chrome-right)]">
        <HeaderTabs current={p.current} onChoose={p.onChoose} tabs={headerTabs()} />
      </div>
      <PageHeader title={p.title} subtitle={p.subtitle} onBack={p.onBack} right={p.right} />
    </header>
  );
}
