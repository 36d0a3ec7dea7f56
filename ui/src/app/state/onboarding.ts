import { useEffect, useState } from "react";
import { usePersistentState } from "../../hooks/usePersistentState";
import type { SetupStatus } from "../../lib/types";

/** The setup guide, the steps of the getting-started card and the one-time keyboard hint. */
export function useOnboardingState(query: string) {
  const [guide, setGuide] = useState<SetupStatus | null>(null);
  const [imported, setImported] = usePersistentState<boolean>("gs-imported", false);
  const [searched, setSearched] = usePersistentState<boolean>("gs-searched", false);
  const [gsHidden, setGsHidden] = usePersistentState<boolean>("gs-hidden", false);
  const [keysHintSeen, setKeysHintSeen] = usePersistentState<boolean>("keys-hint-seen", false);
  const [extensionSeen, setExtensionSeen] = useState(false);

  // The search step of the getting-started card is done once the search text is not blank.
  useEffect(() => {
    if (!searched && query.trim() !== "") setSearched(true);
  }, [query, searched, setSearched]);

  return {
    guide,
    setGuide,
    imported,
    setImported,
    searched,
    gsHidden,
    setGsHidden,
    keysHintSeen,
    setKeysHintSeen,
    extensionSeen,
    setExtensionSeen,
  };
}

export type Onboarding = ReturnType<typeof useOnboardingState>;
