#pragma once
// Fixtures shared by the tests of every library.
