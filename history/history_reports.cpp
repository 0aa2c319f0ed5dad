#include "history/history_db.h"
