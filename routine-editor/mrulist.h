#pragma once
// The routine editor's recently-used list: routine names (or name.type texts),
// most recent first, at most Capacity entries. It is kept in the settings
// store's group "RouEditor/MRU" as string values "Item_0", "Item_1", ...;
// saving erases the group first, so no stale entries survive.

#include <QString>
#include <QStringList>

#include <functional>

class TMRUList {
public:
    explicit TMRUList(int capacity = 10) : m_capacity(capacity) {}

    int Capacity() const { return m_capacity; }
    const QStringList &Items() const { return m_items; }
    int Count() const { return int(m_items.size()); }

    // Puts `name` at the top; an equal entry moves there instead of being
    // duplicated, and the oldest entries beyond the capacity drop out. Names
    // are compared exactly: M routine names are case-sensitive. Empty names
    // are ignored.
    void Add(const QString &name);
    // Removes the entry equal to `name`, when present.
    void Remove(const QString &name);
    void Clear();

    // Replaces the entries with those stored (in position order, up to the capacity).
    void Load();
    // Erases the stored group and writes the entries.
    void Save() const;

    // Called after every change of the entries (the menu rebuilds itself).
    std::function<void()> OnChange;

private:
    void Changed();
    int m_capacity;
    QStringList m_items;
};
