#pragma once
// Label and value texts of the fields of a metadata record, found by the field's address. A group
// presenter stands for a whole record: it owns one item presenter per field it shows, keyed by the
// byte range the field takes in the record, and may hold the presenters of nested records as
// items. Callers ask a group with the address of any field (nested ones included) and get that
// field's label and value; a null address gives the group's own label and summary.
//
// Presenters copy nothing: they point into the record, which must stay alive and unchanged while
// they are used. Concrete groups derive from MetadataGroupPresenter<T> and create their items in
// CreateItems() with AddItem / AddGroup.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

enum MetadataPresenterKind : std::int32_t { kMetadataItem = 0, kMetadataGroup = 1 };

// First and last byte (both inclusive) of a field within its record.
struct FieldRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
};

// a before b when a ends before b starts; ranges that overlap compare equivalent.
struct FieldRangeLess {
    bool operator()(const FieldRange& a, const FieldRange& b) const { return a.last < b.first; }
};

class IMetadataGroupPresenter;

class IMetadataPresenter {
public:
    virtual std::u16string GetLabel(const void* field) const = 0;
    virtual std::u16string GetValue(const void* field) const = 0;
    // (GetLabel, GetValue) of the same field; the value is asked first.
    std::pair<std::u16string, std::u16string> GetLabelAndValue(const void* field) const
    {
        std::u16string value = GetValue(field);
        return {GetLabel(field), std::move(value)};
    }
    virtual ~IMetadataPresenter() = default;

    std::int32_t m_kind = kMetadataItem;
};

class IMetadataGroupPresenter : public IMetadataPresenter {
public:
    // The item whose range holds the byte offset, or null.
    virtual const IMetadataPresenter* FindItemAt(std::size_t offset) const = 0;
    virtual const IMetadataPresenter* FindItemFor(const void* field, const void* record) const = 0;
    virtual std::u16string GetGroupLabel() const = 0;
    virtual std::u16string GetGroupValue() const = 0;
    virtual void CreateItems() = 0;
    virtual std::u16string GetLabelIn(const void* field, const void* record) const = 0;
    virtual std::u16string GetValueIn(const void* field, const void* record) const = 0;
};

// One field of type T. The value text comes from the formatter when there is one (it gets the
// owning group, through which it may read neighbouring fields), else from FormatValue.
template <class T>
class MetadataItemPresenter : public IMetadataPresenter {
public:
    using ValueFormatter = std::u16string (*)(const T* value, const IMetadataGroupPresenter* owner);

    MetadataItemPresenter(const IMetadataGroupPresenter* owner, std::u16string label, ValueFormatter formatter)
        : m_owner(owner), m_label(std::move(label)), m_formatter(formatter)
    {
        this->m_kind = kMetadataItem;
    }

    std::u16string GetLabel(const void* field) const override { return field == nullptr ? u"???" : GetName(); }
    std::u16string GetValue(const void* field) const override
    {
        if (field == nullptr) {
            return u"???";
        }
        const T* value = static_cast<const T*>(field);
        return m_formatter != nullptr ? m_formatter(value, m_owner) : FormatValue(*value);
    }
    virtual std::u16string GetName() const { return m_label; }
    virtual std::u16string FormatValue(const T& value) const = 0;

protected:
    const IMetadataGroupPresenter* m_owner;
    std::u16string m_label;
    ValueFormatter m_formatter;
};

// One field of type std::vector<T>.
template <class T>
class MetadataItemPresenterVec : public MetadataItemPresenter<std::vector<T>> {
public:
    using MetadataItemPresenter<std::vector<T>>::MetadataItemPresenter;

protected:
    // The element texts joined by ", "; an element with an empty text adds nothing.
    template <class ElementText>
    static std::u16string JoinElements(const std::vector<T>& values, ElementText text)
    {
        std::u16string out;
        for (const T& value : values) {
            const std::u16string element = text(value);
            if (element.empty()) {
                continue;
            }
            if (!out.empty()) {
                out += u", ";
            }
            out += element;
        }
        return out;
    }
};

// The presenter of a record of type T.
template <class T>
class MetadataGroupPresenter : public IMetadataGroupPresenter {
public:
    MetadataGroupPresenter(std::u16string label, const T* record) : m_label(std::move(label)), m_record(record)
    {
        this->m_kind = kMetadataGroup;
    }
    MetadataGroupPresenter(const MetadataGroupPresenter&) = delete;
    MetadataGroupPresenter& operator=(const MetadataGroupPresenter&) = delete;
    ~MetadataGroupPresenter() override
    {
        for (auto& [range, item] : m_items) {
            delete item;
        }
    }

    std::u16string GetLabel(const void* field) const override { return GetLabelIn(field, m_record); }
    std::u16string GetValue(const void* field) const override { return GetValueIn(field, m_record); }

    const IMetadataPresenter* FindItemAt(std::size_t offset) const override
    {
        const auto it = m_items.lower_bound(FieldRange{offset, offset});
        if (it == m_items.end() || it->first.first > offset) {
            return nullptr;
        }
        return it->second;
    }
    const IMetadataPresenter* FindItemFor(const void* field, const void* record) const override
    {
        const auto* f = static_cast<const unsigned char*>(field);
        const auto* r = static_cast<const unsigned char*>(record);
        if (f < r) {
            return nullptr;
        }
        return FindItemAt(static_cast<std::size_t>(f - r));
    }
    std::u16string GetGroupLabel() const override { return m_label; }
    std::u16string GetGroupValue() const override { return {}; }
    std::u16string GetLabelIn(const void* field, const void* record) const override
    {
        if (field == nullptr) {
            return GetGroupLabel();
        }
        const IMetadataPresenter* item = FindItemFor(field, record);
        return item != nullptr ? item->GetLabel(field) : std::u16string();
    }
    std::u16string GetValueIn(const void* field, const void* record) const override
    {
        if (field == nullptr) {
            return GetGroupValue();
        }
        const IMetadataPresenter* item = FindItemFor(field, record);
        return item != nullptr ? item->GetValue(field) : std::u16string();
    }

    const T* GetRecord() const { return m_record; }

protected:
    // The byte range of a member of the record.
    template <class F>
    FieldRange RangeOf(F T::*member) const
    {
        const auto* base = reinterpret_cast<const unsigned char*>(m_record);
        const auto* field = reinterpret_cast<const unsigned char*>(&(m_record->*member));
        const std::uint64_t first = static_cast<std::uint64_t>(field - base);
        return {first, first + sizeof(F) - 1};
    }
    // Creates the item presenter Item (an item class for the member's type) for a member.
    template <class Item, class F>
    void AddItem(F T::*member, std::u16string label, typename Item::ValueFormatter formatter = nullptr)
    {
        Store(RangeOf(member), std::make_unique<Item>(this, std::move(label), formatter));
    }
    // Stores the presenter of a nested record under that record's range.
    template <class F>
    void AddGroup(F T::*member, std::unique_ptr<IMetadataPresenter> group)
    {
        Store(RangeOf(member), std::move(group));
    }

    std::u16string m_label;
    const T* m_record;
    std::map<FieldRange, IMetadataPresenter*, FieldRangeLess> m_items;

private:
    void Store(const FieldRange& range, std::unique_ptr<IMetadataPresenter> item)
    {
        IMetadataPresenter*& slot = m_items[range];
        delete slot;
        slot = item.release();
    }
};
