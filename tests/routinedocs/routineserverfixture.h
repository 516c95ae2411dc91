// A suite against one private GT.M server with an open session and the first
// routine source directory at hand.
#pragma once

#include "session/oskconnect.h"
#include "support/gtmserver.h"

#include <QString>

class RoutineServerTest : public GtmServerTest {
protected:
    void SetUp() override
    {
        GtmServerTest::SetUp();
        server().connect(session);
        ASSERT_TRUE(session.Active());
        dir = server().routineDirs().value(0);
        ASSERT_TRUE(dir.endsWith('/'));
    }
    TOskConnect session;
    QString dir;  // ends with "/"
};
