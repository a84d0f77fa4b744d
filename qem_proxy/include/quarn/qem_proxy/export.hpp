#pragma once

// Symbols of the simplification library are hidden unless marked here.
#if defined( QUARN_QEM_PROXY_BUILDING )
#    define QUARN_QEM_PROXY_API __attribute__( ( visibility( "default" ) ) )
#else
#    define QUARN_QEM_PROXY_API
#endif
