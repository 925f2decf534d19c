#pragma once

#include "core/providers/provider_container.h"

namespace corvane {

class VoucherStudioController;

// The voucher state of the signed-in workspace and the active router; a new
// controller (the old one disposed) whenever the workspace id or the router
// key changes.
extern Provider<VoucherStudioController> voucherStudioProvider;

// Tells the sync bridge which preference keys and template files the voucher
// feature owns.
void registerVouchersSyncKeys();

} // namespace corvane
