.pragma library

// The countries of the phone field: English name, ISO code, dial code, and the
// lengths a national number may have there.
var countries = [
    { name: "China", iso: "CN", dial: "86", min: 11, max: 11 },
    { name: "Hong Kong", iso: "HK", dial: "852", min: 8, max: 8 },
    { name: "Macao", iso: "MO", dial: "853", min: 8, max: 8 },
    { name: "Taiwan", iso: "TW", dial: "886", min: 9, max: 10 },
    { name: "Singapore", iso: "SG", dial: "65", min: 8, max: 8 },
    { name: "Malaysia", iso: "MY", dial: "60", min: 9, max: 10 },
    { name: "Japan", iso: "JP", dial: "81", min: 10, max: 11 },
    { name: "South Korea", iso: "KR", dial: "82", min: 9, max: 11 },
    { name: "Thailand", iso: "TH", dial: "66", min: 9, max: 9 },
    { name: "Vietnam", iso: "VN", dial: "84", min: 9, max: 10 },
    { name: "Philippines", iso: "PH", dial: "63", min: 10, max: 10 },
    { name: "Indonesia", iso: "ID", dial: "62", min: 9, max: 12 },
    { name: "India", iso: "IN", dial: "91", min: 10, max: 10 },
    { name: "Australia", iso: "AU", dial: "61", min: 9, max: 9 },
    { name: "New Zealand", iso: "NZ", dial: "64", min: 8, max: 10 },
    { name: "United States", iso: "US", dial: "1", min: 10, max: 10 },
    { name: "Canada", iso: "CA", dial: "1", min: 10, max: 10 },
    { name: "Mexico", iso: "MX", dial: "52", min: 10, max: 10 },
    { name: "Brazil", iso: "BR", dial: "55", min: 10, max: 11 },
    { name: "Argentina", iso: "AR", dial: "54", min: 10, max: 11 },
    { name: "United Kingdom", iso: "GB", dial: "44", min: 10, max: 10 },
    { name: "Ireland", iso: "IE", dial: "353", min: 9, max: 9 },
    { name: "France", iso: "FR", dial: "33", min: 9, max: 9 },
    { name: "Germany", iso: "DE", dial: "49", min: 10, max: 11 },
    { name: "Italy", iso: "IT", dial: "39", min: 9, max: 10 },
    { name: "Spain", iso: "ES", dial: "34", min: 9, max: 9 },
    { name: "Portugal", iso: "PT", dial: "351", min: 9, max: 9 },
    { name: "Netherlands", iso: "NL", dial: "31", min: 9, max: 9 },
    { name: "Belgium", iso: "BE", dial: "32", min: 8, max: 9 },
    { name: "Switzerland", iso: "CH", dial: "41", min: 9, max: 9 },
    { name: "Austria", iso: "AT", dial: "43", min: 10, max: 13 },
    { name: "Sweden", iso: "SE", dial: "46", min: 7, max: 9 },
    { name: "Norway", iso: "NO", dial: "47", min: 8, max: 8 },
    { name: "Denmark", iso: "DK", dial: "45", min: 8, max: 8 },
    { name: "Finland", iso: "FI", dial: "358", min: 9, max: 10 },
    { name: "Poland", iso: "PL", dial: "48", min: 9, max: 9 },
    { name: "Russia", iso: "RU", dial: "7", min: 10, max: 10 },
    { name: "Turkey", iso: "TR", dial: "90", min: 10, max: 10 },
    { name: "United Arab Emirates", iso: "AE", dial: "971", min: 9, max: 9 },
    { name: "Saudi Arabia", iso: "SA", dial: "966", min: 9, max: 9 },
    { name: "Israel", iso: "IL", dial: "972", min: 9, max: 9 },
    { name: "Egypt", iso: "EG", dial: "20", min: 10, max: 10 },
    { name: "South Africa", iso: "ZA", dial: "27", min: 9, max: 9 },
    { name: "Nigeria", iso: "NG", dial: "234", min: 10, max: 10 },
    { name: "Kenya", iso: "KE", dial: "254", min: 9, max: 9 }
]

function byIso(iso) {
    for (var i = 0; i < countries.length; ++i)
        if (countries[i].iso === iso)
            return countries[i]
    return countries[0]
}

// Countries whose name, ISO code or dial code contains the text (case ignored).
function search(text) {
    var t = String(text || "").trim().toLowerCase().replace(/^\+/, "")
    if (t === "")
        return countries
    return countries.filter(function (c) {
        return c.name.toLowerCase().indexOf(t) >= 0 || c.iso.toLowerCase() === t || c.dial.indexOf(t) === 0
    })
}

// True when the national number has a length the country uses.
function isValidNumber(country, number) {
    return /^[0-9]+$/.test(number) && number.length >= country.min && number.length <= country.max
}
