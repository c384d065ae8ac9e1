/*
 * Manages the memory behind media types, first for the plain structure and then for the class that
 * owns its format block. The class builds on the free functions: its copies go through
 * CopyMediaType and its destructor through FreeMediaType. Each structure must have a block of its
 * own from the task allocator, because whoever owns the structure frees that block. The free
 * functions report lack of memory by HRESULT or null, while the copying constructors and
 * assignments throw std::bad_alloc.
 */
#include "platform/media/MediaType.h"

#include <cstring>
#include <new>

void FreeMediaType(AM_MEDIA_TYPE& type)
{
    if (type.cbFormat != 0 || type.pbFormat)
        CoTaskMemFree(type.pbFormat);
    type.cbFormat = 0;
    type.pbFormat = nullptr;
    if (type.pUnk) {
        type.pUnk->Release();
        type.pUnk = nullptr;
    }
}

void DeleteMediaType(AM_MEDIA_TYPE* type)
{
    if (!type)
        return;
    FreeMediaType(*type);
    CoTaskMemFree(type);
}

HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source)
{
    *target = *source;
    // The assignment above also copied the source's pointers. They are cleared before anything can
    // fail, so the target never frees a block or releases an object that belongs to the source.
    target->pUnk = nullptr;
    target->pbFormat = nullptr;
    target->cbFormat = 0;
    // A length without a block is copied as no block at all, with length 0.
    if (source->cbFormat != 0 && source->pbFormat) {
        target->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(source->cbFormat));
        if (!target->pbFormat)
            return E_OUTOFMEMORY;
        std::memcpy(target->pbFormat, source->pbFormat, source->cbFormat);
        target->cbFormat = source->cbFormat;
    }
    return S_OK;
}

AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* source)
{
    auto* type = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (!type)
        return nullptr;
    if (FAILED(CopyMediaType(type, source))) {
        // Freeing the structure alone is enough, since a failed copy leaves no format block in it.
        CoTaskMemFree(type);
        return nullptr;
    }
    return type;
}

// ---- CMediaType --------------------------------------------------------------------------------

CMediaType::CMediaType() : AM_MEDIA_TYPE{}
{
    bFixedSizeSamples = 1;
    lSampleSize = 1;
}

CMediaType::CMediaType(const GUID& major, const GUID& sub) : CMediaType()
{
    majortype = major;
    subtype = sub;
}

CMediaType::CMediaType(const AM_MEDIA_TYPE& other) : AM_MEDIA_TYPE{}
{
    if (FAILED(CopyMediaType(this, &other)))
        throw std::bad_alloc();
}

// The cast selects the constructor that does the copying; without it this one would delegate to
// itself.
CMediaType::CMediaType(const CMediaType& other) : CMediaType(static_cast<const AM_MEDIA_TYPE&>(other)) {}

CMediaType& CMediaType::operator=(const AM_MEDIA_TYPE& other)
{
    // On self-assignment, freeing first would destroy the very block about to be copied. When the
    // copy fails, the old block is already gone and the object is left without one, which its
    // destructor handles.
    if (&other != this) {
        FreeMediaType(*this);
        if (FAILED(CopyMediaType(this, &other)))
            throw std::bad_alloc();
    }
    return *this;
}

CMediaType& CMediaType::operator=(const CMediaType& other)
{
    return *this = static_cast<const AM_MEDIA_TYPE&>(other);
}

CMediaType::~CMediaType()
{
    FreeMediaType(*this);
}

bool CMediaType::operator==(const CMediaType& o) const
{
    return majortype == o.majortype && subtype == o.subtype && formattype == o.formattype &&
           bFixedSizeSamples == o.bFixedSizeSamples && bTemporalCompression == o.bTemporalCompression &&
           lSampleSize == o.lSampleSize && cbFormat == o.cbFormat &&
           (cbFormat == 0 || std::memcmp(pbFormat, o.pbFormat, cbFormat) == 0);
}

// A GUID_NULL field in `partial` is a wildcard. The format block is compared only when `partial`
// names a format type, so a partial type with just a major type matches whatever the subtype and
// block are.
bool CMediaType::MatchesPartial(const CMediaType& partial) const
{
    if (!(partial.majortype == GUID_NULL) && !(partial.majortype == majortype))
        return false;
    if (!(partial.subtype == GUID_NULL) && !(partial.subtype == subtype))
        return false;
    if (!(partial.formattype == GUID_NULL)) {
        if (!(partial.formattype == formattype) || partial.cbFormat != cbFormat)
            return false;
        if (cbFormat != 0 && std::memcmp(pbFormat, partial.pbFormat, cbFormat) != 0)
            return false;
    }
    return true;
}

void CMediaType::SetSampleSize(std::uint32_t size)
{
    // Size 0 means variable-sized samples; `lSampleSize` then keeps its earlier value.
    if (size == 0) {
        SetVariableSize();
    } else {
        bFixedSizeSamples = 1;
        lSampleSize = size;
    }
}

bool CMediaType::SetFormat(const void* data, std::uint32_t length)
{
    // This frees the old block before `data` is read, so `data` must not point into this object's
    // own block. If allocation fails, the old format is lost as well.
    BYTE* block = AllocFormatBuffer(length);
    // Null is also the normal result for length 0, which counts as success and leaves the type
    // without a block.
    if (!block && length != 0)
        return false;
    if (length != 0)
        std::memcpy(block, data, length);
    return true;
}

BYTE* CMediaType::AllocFormatBuffer(std::uint32_t length)
{
    ResetFormatBuffer();
    if (length == 0)
        return nullptr;
    auto* block = static_cast<BYTE*>(CoTaskMemAlloc(length));
    if (!block)
        return nullptr;
    std::memset(block, 0, length);
    // Pointer and length are set together only after the allocation succeeded, so a failure leaves
    // both cleared.
    pbFormat = block;
    cbFormat = length;
    return block;
}

void CMediaType::ResetFormatBuffer()
{
    if (pbFormat)
        CoTaskMemFree(pbFormat);
    pbFormat = nullptr;
    cbFormat = 0;
}
