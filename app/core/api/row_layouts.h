#pragma once

#include <QChar>

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace corvane {

// The names of a row in the order a reply sent them, as the parser's shared
// texts of those names (told apart by address: the layout that holds the key
// holds the texts too, so an address stays theirs).
using RowLayoutKey = std::vector<const QChar *>;

struct RowLayoutKeyHash
{
    std::size_t operator()(const RowLayoutKey &key) const
    {
        std::uint64_t h = 0x9E3779B97F4A7C15ull ^ key.size();
        for (const QChar *name : key) {
            h ^= std::uint64_t(reinterpret_cast<std::uintptr_t>(name));
            h *= 0xFF51AFD7ED558CCDull;
            h ^= h >> 32;
        }
        return std::size_t(h);
    }
};

// The row layouts a reply parser has worked out, by their key: hashed, so
// that a reply of many shapes (a router used for years holds users with any
// mix of optional fields) finds each at once. Bounded: a peer that sends ever
// new names fills it, and past maxLayouts it starts again.
template<typename Layout>
class RowLayoutTable
{
public:
    // The layout of `key`, or none yet.
    const Layout *find(const RowLayoutKey &key)
    {
        if (m_last && *m_lastKey == key)
            return m_last;
        const auto it = m_layouts.find(key);
        if (it == m_layouts.end())
            return nullptr;
        m_lastKey = &it->first;
        m_last = &it->second;
        return m_last;
    }

    const Layout &insert(const RowLayoutKey &key, Layout layout)
    {
        if (m_layouts.size() >= maxLayouts)
            m_layouts.clear();
        const auto it = m_layouts.insert_or_assign(key, std::move(layout)).first;
        m_lastKey = &it->first;
        m_last = &it->second;
        return *m_last;
    }

    // Far more than the shapes of one listing (64 for six optional fields).
    static constexpr std::size_t maxLayouts = 1024;

private:
    std::unordered_map<RowLayoutKey, Layout, RowLayoutKeyHash> m_layouts;
    const RowLayoutKey *m_lastKey = nullptr;
    const Layout *m_last = nullptr;
};

} // namespace corvane
