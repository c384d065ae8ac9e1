// The metadata presenter framework: lookup by field address, nested groups, formatters and
// the texts of absent or unknown fields, on a small record of the shape the AC-4 groups have.

#include "Quillonview/esinfo/MetadataPresenter.h"

#include <gtest/gtest.h>

namespace MetadataPresenterTestLocal {

namespace {

struct Loudness {
    int version = 0;
    double level = 0;
};

struct Record {
    bool flag = false;
    int count = 0;
    double gain = 0;
    Loudness loudness;
    std::vector<std::u16string> languages;
    int notPresented = 0;
};

template <class T>
std::u16string Text(const T& value)
{
    const std::string s = std::to_string(value);
    return std::u16string(s.begin(), s.end());
}

template <class T>
class TextItem : public MetadataItemPresenter<T> {
public:
    using MetadataItemPresenter<T>::MetadataItemPresenter;
    std::u16string FormatValue(const T& value) const override { return Text(value); }
};

class LanguagesItem : public MetadataItemPresenterVec<std::u16string> {
public:
    using MetadataItemPresenterVec<std::u16string>::MetadataItemPresenterVec;
    std::u16string FormatValue(const std::vector<std::u16string>& values) const override
    {
        return JoinElements(values, [](const std::u16string& v) { return v; });
    }
};

class LoudnessPresenter : public MetadataGroupPresenter<Loudness> {
public:
    LoudnessPresenter(const Record* context, const Loudness* record)
        : MetadataGroupPresenter<Loudness>(u"Loudness", record), m_context(context)
    {
        CreateItems();
    }
    void CreateItems() override
    {
        AddItem<TextItem<int>>(&Loudness::version, u"Loudness version");
        AddItem<TextItem<double>>(&Loudness::level, u"Level", &LevelText);
    }
    std::u16string GetGroupValue() const override { return u"summary"; }
    const Record* m_context;

private:
    // A formatter that reads the enclosing record through its group.
    static std::u16string LevelText(const double* value, const IMetadataGroupPresenter* owner)
    {
        const auto* self = static_cast<const LoudnessPresenter*>(owner);
        return Text(static_cast<int>(*value)) + u" LUFS" + (self->m_context->flag ? u" (flag)" : u"");
    }
};

class RecordPresenter : public MetadataGroupPresenter<Record> {
public:
    explicit RecordPresenter(const Record* record) : MetadataGroupPresenter<Record>(u"Record", record) { CreateItems(); }
    void CreateItems() override
    {
        AddItem<TextItem<bool>>(&Record::flag, u"Flag");
        AddItem<TextItem<int>>(&Record::count, u"Count");
        AddItem<TextItem<double>>(&Record::gain, u"Gain");
        AddItem<LanguagesItem>(&Record::languages, u"Languages");
        AddGroup(&Record::loudness, std::make_unique<LoudnessPresenter>(m_record, &m_record->loudness));
    }
};

}  // namespace

TEST(MetadataPresenter, FieldsFoundByAddress)
{
    Record r;
    r.flag = true;
    r.count = 7;
    r.gain = 2.5;
    r.loudness = {3, -23};
    r.languages = {u"eng", u"", u"deu"};
    const RecordPresenter p(&r);
    EXPECT_EQ(p.m_kind, kMetadataGroup);
    EXPECT_EQ(p.GetLabel(nullptr), u"Record");
    EXPECT_EQ(p.GetValue(nullptr), u"");
    EXPECT_EQ(p.GetLabelAndValue(&r.flag), std::make_pair(std::u16string(u"Flag"), std::u16string(u"1")));
    EXPECT_EQ(p.GetLabelAndValue(&r.count), std::make_pair(std::u16string(u"Count"), std::u16string(u"7")));
    EXPECT_EQ(p.GetValue(&r.gain), u"2.500000");
    // An element with an empty text adds no separator.
    EXPECT_EQ(p.GetValue(&r.languages), u"eng, deu");
    // Nested: a field inside the loudness record, and the record's own start.
    EXPECT_EQ(p.GetLabel(&r.loudness.level), u"Level");
    EXPECT_EQ(p.GetValue(&r.loudness.level), u"-23 LUFS (flag)");
    EXPECT_EQ(p.GetLabel(&r.loudness), u"Loudness version");
    EXPECT_EQ(p.GetValue(&r.loudness), u"3");
    // A field without an item, and an address beyond the record.
    EXPECT_EQ(p.GetLabel(&r.notPresented), u"");
    EXPECT_EQ(p.GetValue(&r.notPresented), u"");
    EXPECT_EQ(p.GetLabel(&r + 1), u"");
    // The nested group's own line comes from a presenter of that record.
    const LoudnessPresenter loud(&r, &r.loudness);
    EXPECT_EQ(loud.GetLabel(nullptr), u"Loudness");
    EXPECT_EQ(loud.GetValue(nullptr), u"summary");
}

TEST(MetadataPresenter, RangesAndItemTexts)
{
    Record r;
    r.languages.clear();
    const RecordPresenter p(&r);
    const auto* base = reinterpret_cast<const unsigned char*>(&r);
    const auto offset = [&](const void* field) {
        return static_cast<std::size_t>(static_cast<const unsigned char*>(field) - base);
    };
    // A one-byte bool is found by its own address; one byte past an int's last byte is not that int.
    const IMetadataPresenter* flag = p.FindItemAt(offset(&r.flag));
    ASSERT_NE(flag, nullptr);
    EXPECT_EQ(flag->m_kind, kMetadataItem);
    EXPECT_EQ(p.FindItemAt(offset(&r.count) + 3), p.FindItemAt(offset(&r.count)));
    EXPECT_NE(p.FindItemAt(offset(&r.count) + 4), p.FindItemAt(offset(&r.count)));
    // Items give "???" for a null field.
    EXPECT_EQ(flag->GetLabel(nullptr), u"???");
    EXPECT_EQ(flag->GetValue(nullptr), u"???");
    EXPECT_EQ(p.GetValue(&r.languages), u"");
    EXPECT_TRUE(FieldRangeLess()(FieldRange{0, 3}, FieldRange{4, 7}));
    EXPECT_FALSE(FieldRangeLess()(FieldRange{0, 4}, FieldRange{4, 7}));
}

}  // namespace MetadataPresenterTestLocal
