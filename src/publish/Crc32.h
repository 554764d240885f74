// CRC-32 (the IEEE 802.3 polynomial, reflected, as zip and PNG use it): the check value of "123456789" is
// 0xCBF43926. Used to tell a stored record that reads back as it was written from one that does not.
#pragma once

#include <QtGlobal>

namespace crc32 {

// The CRC-32 of `size` bytes at `data`, continuing from `crc` (the result of the bytes before them; 0 to
// begin): update(update(0, a), b) equals the CRC of a followed by b.
[[nodiscard]] quint32 update(quint32 crc, const void* data, qsizetype size);

} // namespace crc32
