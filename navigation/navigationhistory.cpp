#include "navigation/navigationhistory.h"

void TNavigationHistory::Push(QList<TNavigationPlace> &stack, const TNavigationPlace &place)
{
    // Standing still is no step: the same place twice in a row is kept once.
    if (!stack.isEmpty() && stack.last() == place)
        return;
    stack.append(place);
    while (stack.size() > m_capacity)
        stack.removeFirst();
}

void TNavigationHistory::Jumped(const TNavigationPlace &from)
{
    Push(m_back, from);
    m_forward.clear();
}

std::optional<TNavigationPlace> TNavigationHistory::Back(const TNavigationPlace &current)
{
    if (m_back.isEmpty())
        return std::nullopt;
    const TNavigationPlace place = m_back.takeLast();
    Push(m_forward, current);
    return place;
}

std::optional<TNavigationPlace> TNavigationHistory::Forward(const TNavigationPlace &current)
{
    if (m_forward.isEmpty())
        return std::nullopt;
    const TNavigationPlace place = m_forward.takeLast();
    Push(m_back, current);
    return place;
}

void TNavigationHistory::Clear()
{
    m_back.clear();
    m_forward.clear();
}
