/*
 * Builds the tray menu and keeps its first item's text in step with the answer session's mode and
 * the reveal shortcut. The constructor adds the items in order and wires each trigger to an
 * operation. update() rebuilds the first item's title whenever the mode or the shortcut changes,
 * just before the menu shows, and once at the end of construction.
 */
#include "app/MenuBarContent.h"

#include "engine/MenuBarIconState.h"
#include "engine/ShortcutStore.h"

MenuBarContent::MenuBarContent(MenuBarIconState &menuBar, ShortcutStore &store,
                               std::function<void()> openMainWindow, std::function<void()> quitApp, QObject *parent)
    : QObject(parent)
    , m_menuBar(menuBar)
    , m_store(store)
{
    // The item starts with empty text; its title comes only from update(), which the constructor
    // calls last.
    m_answerWindowItem = m_menu.addAction(QString());
    m_answerWindowItem->setObjectName(QStringLiteral("answerWindowItem"));
    connect(m_answerWindowItem, &QAction::triggered, this, [this] {
        // Any mode other than idle counts as an open window, as in update(), so this one item
        // toggles: idle opens, anything else dismisses.
        if (m_menuBar.mode() == MenuBarIconMode::idle)
            m_menuBar.open();
        else
            m_menuBar.dismiss();
    });
    m_menu.addSeparator();
    QAction *open = m_menu.addAction(QStringLiteral("Open Quorvel…"));
    open->setObjectName(QStringLiteral("openMainWindowItem"));
    connect(open, &QAction::triggered, this, std::move(openMainWindow));
    m_menu.addSeparator();
    QAction *quit = m_menu.addAction(QStringLiteral("Quit"));
    quit->setObjectName(QStringLiteral("quitItem"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(quit, &QAction::triggered, this, std::move(quitApp));

    connect(&m_menuBar, &MenuBarIconState::modeChanged, this, &MenuBarContent::update);
    connect(&m_store, &ShortcutStore::shortcutChanged, this, &MenuBarContent::update);
    // Also refreshed each time the menu is about to show, so the text is current when the menu
    // opens.
    connect(&m_menu, &QMenu::aboutToShow, this, &MenuBarContent::update);
    update();
}

MenuBarContent::~MenuBarContent() = default;

QString MenuBarContent::answerWindowItemTitle(bool windowIsOpen, const Shortcut &reveal)
{
    const QString suffix = QStringLiteral(" (") + reveal.displayText() + QStringLiteral(")");
    return (windowIsOpen ? QStringLiteral("Close Answer Window") : QStringLiteral("Open Answer Window")) + suffix;
}

// The title is rebuilt whole on every call, so repeated calls are harmless; a shortcut shown as
// "⌘&" ends up as "(⌘&&)" in the action text, which the menu displays as a single ampersand.
void MenuBarContent::update()
{
    // A key name can be "&" (on some layouts), which a menu would take for a mnemonic marker.
    m_answerWindowItem->setText(
        answerWindowItemTitle(m_menuBar.mode() != MenuBarIconMode::idle, m_store.shortcut())
            .replace(QLatin1Char('&'), QLatin1String("&&")));
}
