/*
 * Answers whether any top-level window on the X display matches a caller's test. It opens one XCB
 * connection, walks the top-level windows of every screen, and reads each window's title and class
 * into a WindowInfo for the predicate. XCB replies are heap blocks that the caller must free, so
 * Reply holds them in a unique_ptr that calls free. Without XCB in the build, the function returns
 * false.
 */
#include "X11Windows.h"

#ifdef SENTINORA_HAVE_XCB
#include <QByteArray>
#include <QList>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/xcb.h>
#endif

namespace sentinora::x11 {

#ifdef SENTINORA_HAVE_XCB
namespace {

struct FreeDeleter
{
    void operator()(void* p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter>;

// Interning with only_if_exists set to 1 never creates an atom. A name the server does not know,
// or a failed request, gives XCB_ATOM_NONE.
xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    Reply<xcb_intern_atom_reply_t> r(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, uint16_t(std::strlen(name)), name), nullptr));
    return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// Reads at most 4096 32-bit units from offset 0, and a longer value is cut there. A NONE atom, a
// failed request or an absent property gives an empty array, which the callers treat as "not set".
QByteArray property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t prop, xcb_atom_t type)
{
    if (prop == XCB_ATOM_NONE)
        return {};
    Reply<xcb_get_property_reply_t> r(
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, prop, type, 0, 4096), nullptr));
    if (!r)
        return {};
    return QByteArray(static_cast<const char*>(xcb_get_property_value(r.get())),
                      xcb_get_property_value_length(r.get()));
}

QList<xcb_window_t> topLevelWindows(xcb_connection_t* c, xcb_window_t root)
{
    // A window manager lists the client windows; without one the top-level
    // windows are the root's children.
    const QByteArray list = property(c, root, atom(c, "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW);
    QList<xcb_window_t> windows;
    if (!list.isEmpty()) {
        // The list is packed window ids, and a trailing partial id is dropped: 10 bytes give two
        // 4-byte ids.
        for (qsizetype i = 0; i + qsizetype(sizeof(xcb_window_t)) <= list.size(); i += sizeof(xcb_window_t))
            windows.append(*reinterpret_cast<const xcb_window_t*>(list.constData() + i));
        return windows;
    }
    // Reached when there is no _NET_CLIENT_LIST or it is empty; a failed query gives no windows.
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
    if (!tree)
        return windows;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i)
        windows.append(children[i]);
    return windows;
}

} // namespace

bool topLevelWindowExists(const std::function<bool(const WindowInfo&)>& matches)
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        return false;
    // With null arguments the connection uses DISPLAY. xcb_connect returns an error object rather
    // than null, which is why the next check tests has_error as well.
    std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> c(xcb_connect(nullptr, nullptr),
                                                                     xcb_disconnect);
    if (!c || xcb_connection_has_error(c.get()))
        return false;
    const xcb_atom_t netWmName = atom(c.get(), "_NET_WM_NAME");
    const xcb_atom_t utf8 = atom(c.get(), "UTF8_STRING");
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(c.get())); it.rem; xcb_screen_next(&it)) {
        for (xcb_window_t w : topLevelWindows(c.get(), it.data->root)) {
            WindowInfo info;
            const QByteArray name = property(c.get(), w, netWmName, utf8);
            // An empty _NET_WM_NAME falls back to WM_NAME, read as Latin-1.
            info.title = name.isEmpty()
                             ? QString::fromLatin1(property(c.get(), w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING))
                             : QString::fromUtf8(name);
            // WM_CLASS holds the instance and the class, each ended by a NUL.
            const QList<QByteArray> cls =
                property(c.get(), w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING).split('\0');
            // "xterm\0XTerm\0" splits into "xterm", "XTerm" and "", so cls[1] is "XTerm". With
            // fewer than two parts the class stays empty.
            info.windowClass = cls.size() > 1 ? QString::fromLatin1(cls[1]) : QString();
            if (matches(info))
                return true;
        }
    }
    return false;
}

#else

bool topLevelWindowExists(const std::function<bool(const WindowInfo&)>&)
{
    return false;
}

#endif

} // namespace sentinora::x11
