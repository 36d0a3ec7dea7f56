import { Fragment, type ReactNode } from "react";
import { tParts } from "../lib/i18n";

/** The translation of text with each placeholder replaced by the element of the same name. */
export function tNodes(text: string, slots: Record<string, ReactNode>): ReactNode {
  return tParts(text, slots).map((part, i) => <Fragment key={i}>{part}</Fragment>);
}
