// The reader: a whole-window article over the library, which stays as it was underneath.
import { Reader } from "../components/reader/Reader";
import { useActions } from "../app/actions/useLibraryActions";
import { useOverlays } from "../app/AppState";

export function ReaderPage() {
  const { reading } = useOverlays();
  const actions = useActions();
  if (!reading) return null;
  return <Reader key={reading.id} item={reading} close={(p, done) => actions.closeReader(reading, p, done)} />;
}
