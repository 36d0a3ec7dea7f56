// The library: the search header, the note composer and the getting-started card, then the cards.
import { useCallback } from "react";
import { EmptyState, WelcomeEmptyState } from "../components/cards/EmptyStates";
import { NoteComposer } from "../components/cards/NoteComposer";
import { LibraryHeader } from "../components/library/LibraryHeader";
import { GettingStartedCard } from "../components/setup/GettingStartedCard";
import { useActions } from "../app/actions/useLibraryActions";
import { useComposer, useComposerHandle, useLib, useNavigation, useOnboarding, usePreferences, useStatus } from "../app/AppState";
import { shell } from "../lib/api";
import { isFiltered } from "../lib/filter";
import { emptyView } from "../lib/library";
import { extensionStoreLink } from "../lib/helpers";
import { t } from "../lib/i18n";
import { CLEARED_FILTER } from "../lib/search";
import { showGettingStarted } from "../lib/setup";
import { ItemGrid } from "./ItemGrid";
import { headerTabs } from "./TabbedHeader";

export function LibraryPage() {
  const lib = useLib();
  const { spaceNameOpen, setSpaceNameOpen } = useNavigation();
  const { view, setView } = usePreferences();
  const { ai } = useStatus();
  const { gsHidden, setGsHidden, extensionSeen, imported, searched } = useOnboarding();
  const composer = useComposer();
  const composerHandle = useComposerHandle();
  const actions = useActions();
  const dismissGettingStarted = useCallback(() => setGsHidden(true), [setGsHidden]);

  const saveComposer = async () => {
    const text = composer.text;
    if (!text.trim()) return;
    if (await actions.saveNote(text)) composer.setText("");
  };

  const filtered = isFiltered(lib.filter);
  const lead = [
    <NoteComposer key="composer" ref={composerHandle} text={composer.text} setText={composer.setText} onSave={() => void saveComposer()} />,
  ];
  if (!lib.syncing && showGettingStarted({ libraryPage: true, hidden: gsHidden, filtered, total: lib.stats?.total }))
    lead.push(
      <GettingStartedCard
        key="getting-started"
        extensionSeen={extensionSeen}
        imported={imported}
        searched={searched}
        addExtension={() => void shell.openUrl(extensionStoreLink).catch(() => {})}
        importFile={() => void actions.importFile()}
        search={actions.focusSearch}
        dismiss={dismissGettingStarted}
      />,
    );

  const shown = emptyView({ filtered, total: lib.stats?.total, syncing: lib.syncing });
  const empty =
    shown === "no-match" ? (
      <EmptyState
        title={lib.filter.query ? t("Nothing matches “{query}”", { query: lib.filter.query }) : t("Nothing here yet")}
        action={{ label: t("Clear search and filters"), run: () => lib.updateFilter(CLEARED_FILTER) }}
      />
    ) : shown === "reading" ? (
      <EmptyState title={t("Reading your library")} />
    ) : shown === "welcome" ? (
      <WelcomeEmptyState />
    ) : null;

  return (
    <>
      <LibraryHeader
        filter={lib.filter}
        stats={lib.stats}
        spaces={lib.spaces}
        openedSearch={lib.openedSearch}
        tagCounts={lib.tagCounts}
        swatches={lib.swatches}
        count={lib.items.length}
        hasMore={lib.hasMore}
        view={view}
        setView={setView}
        meaningOn={ai?.state === "ready" || ai?.state === "indexing"}
        spaceNameOpen={spaceNameOpen}
        setSpaceNameOpen={setSpaceNameOpen}
        update={(part, animate) => lib.updateFilter(part, animate)}
        navigate={(tab) => actions.navigate(tab)}
        saveSpace={(name) => void actions.saveViewAsSpace(name)}
        onManageTags={actions.openTags}
        tabs={headerTabs()}
      />
      <ItemGrid items={lib.items} trash={false} lead={lead} hasMore={lib.hasMore} empty={empty} />
    </>
  );
}
