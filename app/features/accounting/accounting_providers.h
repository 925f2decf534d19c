#pragma once

#include "core/providers/provider_container.h"

namespace corvane {

class AccountingController;
class AccountingRepository;
class AccountingVipInvoices;

// The one repository of the books, over the pending opening of the local
// database and the change hub.
extern Provider<AccountingRepository> accountingRepositoryProvider;
// The books of the active workspace for the screens; a change of workspace
// disposes it and makes a new one.
extern Provider<AccountingController> accountingControllerProvider;
// The VIP invoices counted as network income; none until the VIP billing is
// composed in (the application's composition overrides it).
extern Provider<AccountingVipInvoices> accountingVipInvoicesProvider;

// Tells the sync engine how the books' records merge: a sales point field by
// field; the money records are only ever added.
void registerAccountingSyncKeys();

} // namespace corvane
