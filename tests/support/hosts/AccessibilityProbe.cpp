// Reads and works a desktop program's widgets through the accessibility bus of the
// X display in DISPLAY, as a screen reader would: text a test can check without
// reading pixels.
//
//   velmoraeq-accessibility-probe APPLICATION activate CONTAINER ITEM
//       activates the widget ITEM inside the menu or window CONTAINER (chooses a
//       menu item, presses a button); exit 0 once done
//   velmoraeq-accessibility-probe APPLICATION window TITLE
//       prints the window's widgets, one a line: two spaces a level, "[role] name"
//
// Exit 1 when the application, widget or window is not there (yet), 2 on misuse.
// The accessibility bus is the one the display names (its AT_SPI_BUS property), so a
// program started under a private session bus on a private display is found without it.

#include <atspi/atspi.h>

#include <cstdio>
#include <memory>
#include <string>

namespace
{
struct Unref
{
    void operator() (gpointer object) const { g_object_unref (object); }
};

std::string text (gchar* owned)
{
    std::string result = owned != nullptr ? owned : "";
    g_free (owned);
    return result;
}

std::string nameOf (AtspiAccessible* node) { return text (atspi_accessible_get_name (node, nullptr)); }
std::string roleOf (AtspiAccessible* node) { return text (atspi_accessible_get_role_name (node, nullptr)); }

template <typename Visit>
void forEachChild (AtspiAccessible* node, Visit&& visit)
{
    const auto count = atspi_accessible_get_child_count (node, nullptr);

    for (gint i = 0; i < count; ++i)
        if (std::unique_ptr<AtspiAccessible, Unref> child { atspi_accessible_get_child_at_index (node, i, nullptr) }; child != nullptr)
            if (! visit (child.get()))
                return;
}

AtspiAccessible* findApplication (const std::string& name)
{
    std::unique_ptr<AtspiAccessible, Unref> desktop { atspi_get_desktop (0) };
    AtspiAccessible* found = nullptr;

    forEachChild (desktop.get(), [&] (AtspiAccessible* application)
    {
        if (nameOf (application) != name)
            return true;

        found = static_cast<AtspiAccessible*> (g_object_ref (application));
        return false;
    });

    return found;
}

// Depth first; `visit` says when to stop. A menu is entered only if `enterMenu` says
// so: a menu bar holds hundreds of items, and reading them all takes seconds.
template <typename Visit, typename EnterMenu>
bool search (AtspiAccessible* node, int depth, Visit& visit, EnterMenu& enterMenu)
{
    if (visit (node, depth))
        return true;

    if (roleOf (node) == "menu" && ! enterMenu (node))
        return false;

    bool found = false;
    forEachChild (node, [&] (AtspiAccessible* child)
    {
        found = search (child, depth + 1, visit, enterMenu);
        return ! found;
    });
    return found;
}

// The first widget named `item` inside one named `container` (a menu, a window) does
// its first action: a menu item is chosen, a button pressed.
int activate (AtspiAccessible* application, const std::string& container, const std::string& item)
{
    auto enterMenu = [&] (AtspiAccessible* node) { return nameOf (node) == container; };
    int containerDepth = -1;
    bool done = false;

    auto visit = [&] (AtspiAccessible* node, int depth)
    {
        if (containerDepth >= depth)
            containerDepth = -1;

        const auto name = nameOf (node);

        if (containerDepth < 0)
        {
            if (name == container)
                containerDepth = depth;
            return false;
        }

        if (name != item)
            return false;

        std::unique_ptr<AtspiAction, Unref> action { atspi_accessible_get_action_iface (node) };
        done = action != nullptr && atspi_action_do_action (action.get(), 0, nullptr);
        return done;
    };

    search (application, 0, visit, enterMenu);
    return done ? 0 : 1;
}

int printWindow (AtspiAccessible* application, const std::string& title)
{
    int result = 1;

    forEachChild (application, [&] (AtspiAccessible* window)
    {
        if (nameOf (window) != title)
            return true;

        auto everyMenu = [] (AtspiAccessible*) { return true; };
        auto print = [] (AtspiAccessible* node, int depth)
        {
            std::printf ("%s[%s] %s\n", std::string ((size_t) depth * 2, ' ').c_str(), roleOf (node).c_str(), nameOf (node).c_str());
            return false;
        };
        search (window, 0, print, everyMenu);
        result = 0;
        return false;
    });

    return result;
}
} // namespace

int main (int argc, char** argv)
{
    const std::string mode = argc > 2 ? argv[2] : "";

    if (! ((mode == "activate" && argc == 5) || (mode == "window" && argc == 4)))
    {
        std::fprintf (stderr, "usage: %s APPLICATION activate CONTAINER ITEM | APPLICATION window TITLE\n", argv[0]);
        return 2;
    }

    atspi_init();

    std::unique_ptr<AtspiAccessible, Unref> application { findApplication (argv[1]) };

    if (application == nullptr)
        return 1;

    return mode == "activate" ? activate (application.get(), argv[3], argv[4]) : printWindow (application.get(), argv[3]);
}
