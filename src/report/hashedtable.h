#pragma once

#include <QtGlobal>

#include <vector>

namespace bl4410 {

// A table keyed by 64-bit hashes, open addressing with linear probing: per entry the key and the
// value, nothing else, so a month of boards or record ids fits in a few tens of megabytes. Two
// texts with one hash would count as one; with 64 bits that is about one chance in 10^7 for a
// million texts.
template <class Value> class HashedTable {
public:
    // The value under the key, made (value-initialised) when missing; `made` says which.
    Value& at(quint64 key, bool* made = nullptr)
    {
        key = key == 0 ? 1 : key; // 0 marks a free slot
        if ((m_used + 1) * 10 > m_keys.size() * 7)
            grow(m_keys.empty() ? 1024 : m_keys.size() * 2);
        std::size_t slot = key & (m_keys.size() - 1);
        while (m_keys[slot] != 0 && m_keys[slot] != key)
            slot = (slot + 1) & (m_keys.size() - 1);
        if (made)
            *made = m_keys[slot] == 0;
        if (m_keys[slot] == 0) {
            m_keys[slot] = key;
            m_values[slot] = Value{};
            ++m_used;
        }
        return m_values[slot];
    }

    // Room for `count` keys without growing: made at once, a large table costs half the time it
    // costs grown a step at a time.
    void reserve(std::size_t count)
    {
        std::size_t wanted = m_keys.empty() ? 1024 : m_keys.size();
        while ((count + 1) * 10 > wanted * 7)
            wanted *= 2;
        if (wanted > m_keys.size())
            grow(wanted);
    }

    [[nodiscard]] std::size_t size() const { return m_used; }

    template <class Visit> void forEach(Visit visit) const
    {
        for (std::size_t slot = 0; slot < m_keys.size(); ++slot) {
            if (m_keys[slot] != 0)
                visit(m_values[slot]);
        }
    }

private:
    void grow(std::size_t wanted)
    {
        std::vector<quint64> keys(wanted, 0);
        std::vector<Value> values(keys.size());
        for (std::size_t slot = 0; slot < m_keys.size(); ++slot) {
            if (m_keys[slot] == 0)
                continue;
            std::size_t to = m_keys[slot] & (keys.size() - 1);
            while (keys[to] != 0)
                to = (to + 1) & (keys.size() - 1);
            keys[to] = m_keys[slot];
            values[to] = m_values[slot];
        }
        m_keys.swap(keys);
        m_values.swap(values);
    }

    std::vector<quint64> m_keys;
    std::vector<Value> m_values;
    std::size_t m_used = 0;
};

} // namespace bl4410
