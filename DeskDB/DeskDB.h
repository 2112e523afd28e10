// A managed computer's database "LOCAL.DB" in the product's data folder.
#pragma once

#include "SQlBase.h"

class CDeskDB : public CSQlBase {
public:
    CDeskDB() = default;
    ~CDeskDB() override;

    RESULT64 Open() override;
    RESULT64 CreateSchema() override;
};
