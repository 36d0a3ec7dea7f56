// Shared by every test file. A findBy or waitFor waits up to 10 s: on a busy machine a first
// render with its lazy imports can take longer than the library's one second, and waiting
// longer for the same condition changes nothing a test checks.
import { configure } from "@testing-library/react";

configure({ asyncUtilTimeout: 10_000 });
