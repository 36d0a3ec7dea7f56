// Tags: every tag with its count, to find, rename, merge or remove.
import { HeaderTabs } from "../components/library/HeaderTabs";
import { TagManager } from "../components/tags/TagManager";
import { useActions } from "../app/actions/useLibraryActions";
import { useLib, useNavigation } from "../app/AppState";
import { headerTabs } from "./TabbedHeader";

export function TagsPage() {
  const lib = useLib();
  const { setTagsOpen } = useNavigation();
  const actions = useActions();
  return (
    <TagManager
      tagCounts={lib.tagCounts}
      rename={(from, to) => void actions.renameTag(from, to)}
      show={(tag) => actions.goToFilter({ tag }, false)}
      close={() => setTagsOpen(false)}
      tabs={<HeaderTabs current={null} onChoose={(tab) => actions.navigate(tab)} tabs={headerTabs()} />}
    />
  );
}
