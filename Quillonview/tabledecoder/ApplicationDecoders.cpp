/*
 * Loads the full decoder, derives the light one from it and hands out copies to components that
 * wait for both. Prepare does the writing; the copying methods block on the latch it releases and
 * then read without a lock.
 */
#include "Quillonview/tabledecoder/ApplicationDecoders.h"

#include "Quillonview/tabledecoder/SkeletonBody.h"

namespace TableDecoder {

void DeriveLightDecoder(const Mp2TableDecoder& full, Mp2TableDecoder& light)
{
    light.m_standard = full.m_standard;
    light.m_defaultCharTable = full.m_defaultCharTable;
    light.Templates().CopyCommon(full.Templates());
    // The MHAS configuration packet (type 1) without its packet header, up to and including the
    // field with semantics descriptor_length.
    CopyDescriptorTemplates(light.Templates(), full.Templates(), 2, kSemanticsDescriptorLength, kStandardMpegH, 1,
                            &BuildSkeletonBody);
}

void ApplicationDecoders::Prepare(const TemplateSources& sources)
{
    try {
        m_full.LoadTemplates(sources);
        RestyleMpegH(m_full.Templates());
        DeriveLightDecoder(m_full, m_light);
        // Set before the latch is released, so that a waiter let go by count_down sees the value
        // without a lock.
        m_succeeded = true;
    } catch (...) {
        // Whatever went wrong, the waiting components must be released.
        m_full.ClearTemplates();
        m_light.ClearTemplates();
        m_prepared.count_down();
        throw;
    }
    m_prepared.count_down();
}

bool ApplicationDecoders::WaitUntilPrepared() const
{
    m_prepared.wait();
    return m_succeeded;
}

void ApplicationDecoders::CopyFullInto(Mp2TableDecoder& target) const
{
    // The result is not looked at: after a failed preparation the target is copied from the
    // cleared decoder.
    WaitUntilPrepared();
    target.CopyFrom(m_full);
}

void ApplicationDecoders::CopyLightInto(Mp2TableDecoder& target) const
{
    WaitUntilPrepared();
    target.CopyFrom(m_light);
}

std::map<std::int32_t, SectionPidList> ApplicationDecoders::CopySectionPidLists() const
{
    WaitUntilPrepared();
    return m_full.Templates().m_sectionPidLists;
}

}  // namespace TableDecoder
