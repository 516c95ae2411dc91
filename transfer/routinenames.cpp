#include "transfer/routinenames.h"

#include "routine-editor/core/routinerules.h"

bool TransferRoutineNameValid(const QByteArray &name)
{
    return IsValidRoutineName(name) && !(name[0] >= '0' && name[0] <= '9');
}

QByteArray TransferRoutineFileName(const QByteArray &name)
{
    return RoutineFileName(name).chopped(2);
}
