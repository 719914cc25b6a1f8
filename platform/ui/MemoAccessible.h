#pragma once
// What screen readers and UI automation read of a list: a read-only multi-line text of its
// shown lines, with the caret and selection of the view.

namespace plat {

// Installs the adapter for every list view; the first call does it, later ones nothing.
void installMemoAccessible();

} // namespace plat
