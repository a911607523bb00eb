// What the browser scripts of the Search and RSS tabs add to the shared
// session: the login, showing a tab, API calls beside the page, a check that
// each page calls only its own API actions, and the page's text on failure.
import {check, startBrowser} from './browsersession.mjs';

export {check};
export const baseUrl = process.env.FWH_BASE_URL;

// The web API actions each page of these tabs may call.
const PAGE_ACTIONS = {
    '/views/search.html': ['search/plugins', 'search/start', 'search/stop', 'search/results'],
    '/views/searchplugins.html': ['search/enablePlugin', 'search/uninstallPlugin', 'search/updatePlugins', 'search/plugins'
        , 'log/main'],
    '/views/installsearchplugin.html': ['search/installPlugin'],
    '/views/rss.html': ['app/preferences', 'rss/items', 'rss/markAsRead', 'rss/refreshItem'],
    '/views/rssDownloader.html': ['app/preferences', 'rss/items', 'rss/matchingArticles', 'rss/rules', 'rss/setRule'
        , 'torrents/categories'],
    '/newfeed.html': ['rss/addFeed', 'rss/addFolder', 'rss/moveItem'],
    '/newfolder.html': ['rss/addFeed', 'rss/addFolder', 'rss/moveItem'],
    '/rename_feed.html': ['rss/addFeed', 'rss/addFolder', 'rss/moveItem'],
    '/newrule.html': ['rss/setRule', 'rss/renameRule', 'rss/removeRule'],
    '/rename_rule.html': ['rss/setRule', 'rss/renameRule', 'rss/removeRule'],
    '/confirmruledeletion.html': ['rss/setRule', 'rss/renameRule', 'rss/removeRule'],
    '/confirmruleclear.html': [],
    '/confirmfeeddeletion.html': ['rss/removeItem'],
};

// Every API call of a listed page is one of its actions (pageActions: page
// path to its actions; these tabs' pages by default).
export const watchActions = (page, problems, pageActions = PAGE_ACTIONS) => page.on('request', (request) => {
    const url = new URL(request.url());
    if (!url.pathname.startsWith('/api/v2/'))
        return;
    let from;
    try {
        from = new URL(request.frame().url()).pathname;
    }
    catch (e) {
        return;     // not from a frame
    }
    const action = url.pathname.slice('/api/v2/'.length);
    if (pageActions[from] && !pageActions[from].includes(action))
        problems.push(from + ' called ' + action);
});

// On a failure: the text of every frame, to tell what the page showed.
const describePage = async (page, problems) => {
    for (const frame of page.frames()) {
        try {
            const text = await frame.evaluate(() => (document.body ? document.body.innerText : ''));
            problems.push('frame ' + frame.url() + ': ' + text.replace(/\s+/g, ' ').slice(0, 1500));
        }
        catch (e) {
            // a frame that went away meanwhile
        }
    }
};

// The session with the action check; run(steps) reports and exits.
export const openSession = async (allowed) => {
    const session = await startBrowser({allowed});
    watchActions(session.page, session.problems);
    const run = (steps) => session.run(async () => {
        try {
            await steps();
        }
        catch (error) {
            await describePage(session.page, session.problems);
            throw error;
        }
    });
    return Object.assign({}, session, {run});
};

// Fills the login form shown and waits until the main window can be used.
export const submitLogin = async (page) => {
    await page.fill('#username', process.env.FWH_USERNAME);
    await page.fill('#password', process.env.FWH_PASSWORD);
    await page.click('#login');
    await page.waitForSelector('#transferList');
    // the list comes with the markup, the menus' handlers only once the
    // scripts have run: a click before them opens nothing
    await page.waitForLoadState('load');
};

export const login = async (page) => {
    await page.goto(baseUrl + '/');
    await page.waitForSelector('#loginform');
    await submitLogin(page);
};

// Shows a tab through the View menu (entry id) and waits for its page.
export const showTab = async (page, entryId, frameId) => {
    await page.click('#menubar .menuTitle >> nth=2');
    await page.click('#' + entryId);
    await page.waitForSelector('#' + frameId);
    const frame = page.frameLocator('#' + frameId);
    await frame.locator('body.tabViewPage').waitFor();
    return frame;
};

// An API call with the page's session, outside the page.
export const api = async (page, action, form) => {
    const url = baseUrl + '/api/v2/' + action;
    const response = form ? await page.request.post(url, {form}) : await page.request.get(url);
    check(response.ok(), action + ' answered ' + response.status() + ': ' + await response.text());
    return response;
};
