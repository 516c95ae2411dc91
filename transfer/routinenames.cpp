/*
 * Routes the transfer code's routine-name check and server file-name rule through routine-core.
 */
#include "transfer/routinenames.h"

#include "routine-core/routinefiles.h"
#include "routine-core/routinerules.h"

bool TransferRoutineNameValid(const QByteArray &name)
{
    return IsServerRoutineName(name);
}

QByteArray TransferRoutineFileName(const QByteArray &name)
{
    return RoutineFileName(name).chopped(2);
}
