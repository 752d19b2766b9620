#pragma once

// The pictures live in a static library, whose resource registrations the
// linker would drop unless something refers to them: call this once, before
// the first ":/..." path is used (the program entry and the widget tests do).
void morvik_init_resources();
