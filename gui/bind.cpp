// pellux-gui: Pellux with its window.  Linked into pellux-gui beside the
// program's own main(): before main() runs, the Qt front end is installed
// (the window thread starts it in sysinit) and the menus and dialogs get the
// settings they show and change.
#include "gui/hooks.h"
#include "gui/qtfront.h"
#include "gui/sethooks.h"
#include "window/window.h"

namespace plx {

namespace {

const bool installed = [] {
    gui_sethooks(settinghooks());
    PM_setfrontend(&qtfront());
    return true;
}();

}  // namespace

}  // namespace plx
