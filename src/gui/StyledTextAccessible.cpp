// SPDX-License-Identifier: GPL-3.0-or-later
// CStyledText in the accessibility tree: the words as its name, and each link as a child of role
// Link that a screen reader can list, follow with Tab (the focus moves to it) and press.
#include <QAccessibleWidget>
#include <QMap>
#include <QPointer>
#include <QWindow>

#include "gui/StyledTextWidget.h"

namespace {

// Exposes a CStyledText and its links to Qt's accessibility layer. The factory wraps the widget in
// an interface that makes a link's child when it is first asked for and keeps the child's
// registered id. A child holds just a guarded widget pointer and a link number, and asks the
// widget for words, place and focus on each call. Control runs the other way through doAction,
// which activates the link in the widget, and through FocusedLinkChanged, which reports keyboard
// focus on a child.
class CStyledLinkAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  CStyledLinkAccessible(CStyledText* widget, int link) : m_widget(widget), m_link(link) {}
  // Turns false when the widget is destroyed or a new text has fewer links: link 2 is invalid once
  // LinkCount() is 2.
  bool isValid() const override { return m_widget && m_link < m_widget->LinkCount(); }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return m_widget ? m_widget->window()->windowHandle() : nullptr; }
  QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_widget); }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* focusChild() const override { return nullptr; }
  QString text(QAccessible::Text t) const override {
    if (!isValid()) return {};
    if (t == QAccessible::Name) return m_widget->LinkText(m_link);
    if (t == QAccessible::Description) {
      const QString target = m_widget->LinkTarget(m_link);
      // An APP: target names a registered command, not an address, so it gives no description.
      return target.startsWith("APP:", Qt::CaseInsensitive) ? QString() : target;
    }
    return {};
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    if (!isValid()) return {};
    const QRect local = m_widget->LinkRect(m_link);
    // LinkRect is in widget coordinates but accessibility rectangles are in screen ones; the
    // corner is mapped and the size kept.
    return QRect(m_widget->mapToGlobal(local.topLeft()), local.size());
  }
  QAccessible::Role role() const override { return QAccessible::Link; }
  QAccessible::State state() const override {
    QAccessible::State s;
    s.focusable = true;
    s.linked = true;
    s.focused = isValid() && m_widget->FocusedLink() == m_link;
    return s;
  }
  void* interface_cast(QAccessible::InterfaceType type) override {
    // The cast matters: the result travels as void*, and the action base is a different subobject
    // from the QAccessibleInterface base.
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
  }
  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& name) override {
    if (name == pressAction() && isValid()) m_widget->ActivateLink(m_link);
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  QPointer<CStyledText> m_widget;
  int m_link;
};

class CStyledTextAccessible : public QAccessibleWidget {
 public:
  explicit CStyledTextAccessible(CStyledText* widget) : QAccessibleWidget(widget, QAccessible::StaticText) {}
  ~CStyledTextAccessible() override {
    // Registration handed the children to Qt's cache, so they are deleted there by id.
    for (QAccessible::Id id : m_links) QAccessible::deleteAccessibleInterface(id);
  }
  int childCount() const override { return Widget()->LinkCount(); }
  QAccessibleInterface* child(int index) const override {
    if (index < 0 || index >= childCount()) return nullptr;
    // One registered interface per link, kept for the widget's life (links only grow in number
    // here; a shorter text leaves the extra ones invalid).
    auto found = m_links.find(index);
    if (found != m_links.end()) return QAccessible::accessibleInterface(*found);
    auto* link = new CStyledLinkAccessible(Widget(), index);
    m_links.insert(index, QAccessible::registerAccessibleInterface(link));
    return link;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    // Compares against children already created; a pointer not among them gives -1.
    for (auto it = m_links.begin(); it != m_links.end(); ++it)
      if (QAccessible::accessibleInterface(it.value()) == child) return it.key();
    return -1;
  }
  QAccessibleInterface* focusChild() const override {
    const int link = Widget()->FocusedLink();
    return link >= 0 ? child(link) : nullptr;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    // The point and the rectangles are both in screen coordinates. Asking for a child here also
    // creates it if needed.
    for (int i = 0; i < childCount(); ++i)
      if (child(i)->rect().contains(x, y)) return child(i);
    return nullptr;
  }

 private:
  CStyledText* Widget() const { return static_cast<CStyledText*>(widget()); }
  mutable QMap<int, QAccessible::Id> m_links;
};

QAccessibleInterface* StyledTextFactory(const QString& className, QObject* object) {
  // Qt tries the class names up the inheritance chain, so an object of a derived class is matched
  // when its CStyledText base comes up.
  if (className == QLatin1String("CStyledText") && object && object->isWidgetType())
    return new CStyledTextAccessible(static_cast<CStyledText*>(object));
  return nullptr;
}

}  // namespace

void InstallStyledTextAccessibility() {
  static const bool installed = (QAccessible::installFactory(StyledTextFactory), true);
  (void)installed;
}

void CStyledText::FocusedLinkChanged() {
  // Without an active accessibility client, a reached link or the keyboard focus there is nothing
  // to report.
  if (!QAccessible::isActive() || m_focusLink < 0 || !hasFocus()) return;
  QAccessibleInterface* self = QAccessible::queryAccessibleInterface(this);
  if (QAccessibleInterface* link = self ? self->child(m_focusLink) : nullptr) {
    // The event is built from the child interface because a link has no QObject of its own.
    QAccessibleEvent event(link, QAccessible::Focus);
    QAccessible::updateAccessibility(&event);
  }
}
