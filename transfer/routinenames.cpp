#include "transfer/routinenames.h"

#include "routine-editor/core/routinefiles.h"
#include "routine-editor/core/routinerules.h"

bool TransferRoutineNameValid(const QByteArray &name)
{
    return IsServerRoutineName(name);
}

QByteArray TransferRoutineFileName(const QByteArray &name)
{
    return RoutineFileName(name).chopped(2);
}
