#pragma once

#include <map>
#include <utility>

// The marker a DatabaseCoreIt's key copy holds at the end; integer keys use -1, other key types
// specialise this.
template <typename K>
struct DatabaseKeyTraits {
    static K EndMarker() { return K(-1); }
};

template <typename K, typename V>
class DatabaseCore;

// A position in a DatabaseCore, with a copy of the current key and a pointer to the current value.
// It does not notice when its element or its database goes away: keep one only within the
// operation that made it.
template <typename K, typename V>
class DatabaseCoreIt {
public:
    using Map = std::map<K, V>;

    DatabaseCoreIt() : m_key(DatabaseKeyTraits<K>::EndMarker()) {}
    // Positioned on the first element of the database (or its end).
    explicit DatabaseCoreIt(DatabaseCore<K, V>& owner) : m_owner(&owner) { Reposition(owner.m_map.begin()); }
    DatabaseCoreIt(DatabaseCore<K, V>& owner, typename Map::iterator position) : m_owner(&owner)
    {
        Reposition(position);
    }
    DatabaseCoreIt(const DatabaseCoreIt&) = default;
    DatabaseCoreIt& operator=(const DatabaseCoreIt&) = default;
    virtual ~DatabaseCoreIt() = default;

    // Bound to a database and not at its end.
    bool IsValid() const { return m_owner != nullptr && m_position != m_owner->m_map.end(); }
    const K& Key() const { return m_key; }
    V* Value() const { return m_value; }
    V* operator->() const { return m_value; }
    V& operator*() const { return *m_value; }
    typename Map::iterator Position() const { return m_position; }

    DatabaseCoreIt& operator++()
    {
        if (IsValid()) {
            Reposition(std::next(m_position));
        }
        return *this;
    }
    DatabaseCoreIt operator++(int)
    {
        DatabaseCoreIt before(*this);
        ++*this;
        return before;
    }

    void Reposition(typename Map::iterator position)
    {
        m_position = position;
        if (m_owner != nullptr && position != m_owner->m_map.end()) {
            m_key = position->first;
            m_value = &position->second;
        } else {
            m_key = DatabaseKeyTraits<K>::EndMarker();
            m_value = nullptr;
        }
    }

private:
    K m_key;
    V* m_value = nullptr;
    typename Map::iterator m_position{};
    DatabaseCore<K, V>* m_owner = nullptr;
};

// An ordered keyed store with iterators that carry their key; the base of the service, CA and
// raw-table databases.
template <typename K, typename V>
class DatabaseCore {
public:
    using Iterator = DatabaseCoreIt<K, V>;

    DatabaseCore() = default;
    DatabaseCore(const DatabaseCore&) = default;
    DatabaseCore& operator=(const DatabaseCore&) = default;
    virtual ~DatabaseCore() = default;

    virtual void Clear() { m_map.clear(); }
    // Inserts when the key is absent; when present changes nothing and returns the end.
    virtual Iterator Insert(const K& key, V value)
    {
        auto [position, inserted] = m_map.emplace(key, std::move(value));
        return inserted ? Iterator(*this, position) : End();
    }
    // Removes the element at a valid iterator and returns the next one; an invalid one changes nothing.
    virtual Iterator Erase(const Iterator& it)
    {
        if (!it.IsValid()) {
            return it;
        }
        return Iterator(*this, m_map.erase(it.Position()));
    }
    virtual Iterator EraseKey(const K& key) { return Erase(Find(key)); }
    virtual Iterator Find(const K& key) { return Iterator(*this, m_map.find(key)); }

    Iterator Begin() { return Iterator(*this); }
    Iterator End() { return Iterator(*this, m_map.end()); }
    std::size_t Size() const { return m_map.size(); }
    bool Empty() const { return m_map.empty(); }

protected:
    friend class DatabaseCoreIt<K, V>;
    std::map<K, V> m_map;
};
