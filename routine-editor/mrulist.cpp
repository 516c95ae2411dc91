/*
 * Keeps the recently used names in memory and mirrors them to the settings store. Add, Remove and
 * Clear edit the list and report through Changed to OnChange. Load and Save read and rewrite the
 * stored group entry by entry.
 */
#include "routine-editor/mrulist.h"

#include "session/settings.h"

#include <QSettings>

namespace {
const char kGroup[] = "RouEditor/MRU";
}

void TMRUList::Changed()
{
    if (OnChange)
        OnChange();
}

void TMRUList::Add(const QString &name)
{
    if (name.isEmpty())
        return;
    // Removing before prepending moves an equal name to the top instead of copying it, e.g. [A, B,
    // C] with Add("B") gives [B, A, C].
    m_items.removeAll(name);
    m_items.prepend(name);
    while (m_items.size() > m_capacity)
        m_items.removeLast();
    Changed();
}

void TMRUList::Remove(const QString &name)
{
    if (m_items.removeAll(name) > 0)
        Changed();
}

void TMRUList::Clear()
{
    m_items.clear();
    Changed();
}

void TMRUList::Load()
{
    m_items.clear();
    auto store = OpenSettingsStore();
    store->beginGroup(QLatin1String(kGroup));
    // Entries are read by position; the first gap ends the list.
    for (int i = 0; m_items.size() < m_capacity; ++i) {
        const QVariant v = store->value(QStringLiteral("Item_%1").arg(i));
        if (!v.isValid())
            break;
        const QString name = v.toString();
        // Empty or repeated stored names are skipped without ending the read, so the list can hold
        // fewer entries than were stored.
        if (!name.isEmpty() && !m_items.contains(name))
            m_items.append(name);
    }
    store->endGroup();
    Changed();
}

void TMRUList::Save() const
{
    auto store = OpenSettingsStore();
    store->beginGroup(QLatin1String(kGroup));
    store->remove(QString());  // the whole group
    for (int i = 0; i < m_items.size(); ++i)
        store->setValue(QStringLiteral("Item_%1").arg(i), m_items[i]);
    store->endGroup();
    store->sync();
}
