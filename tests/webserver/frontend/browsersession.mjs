// What every front-end script shares: a headless Chromium page that
// records page errors, console errors, HTTP answers >= 400 and JS dialogs
// as problems, the request/reply lines to the parent test on stdio, and the
// final "PASSED"/"FAILED" verdict.
import {createInterface} from 'node:readline';
import {chromium} from 'playwright-core';

export const TIMEOUT = Number(process.env.FWH_TIMEOUT_MS || 20000);

export const check = (condition, message) => {
    if (!condition)
        throw new Error(message);
};

export async function startBrowser()
{
    const lines = createInterface({input: process.stdin});
    const nextLine = () => new Promise((resolve) => lines.once('line', resolve));
    const ask = async (request) => {
        process.stdout.write(request + '\n');
        return nextLine();
    };

    const problems = [];
    const browser = await chromium.launch({
        executablePath: process.env.FWH_CHROMIUM || '/usr/bin/chromium',
        headless: true,
        args: ['--no-sandbox'],
    });
    const context = await browser.newContext({acceptDownloads: true});
    const page = await context.newPage();
    page.setDefaultTimeout(TIMEOUT);
    page.on('pageerror', (error) => problems.push('page error: ' + error.message));
    // Failed requests are told by their answers below; the console repeats
    // them without the address.
    page.on('console', (msg) => {
        if ((msg.type() === 'error') && !/^Failed to load resource/.test(msg.text()))
            problems.push('console error: ' + msg.text());
    });
    page.on('response', (response) => {
        if (response.status() >= 400)
            problems.push('HTTP ' + response.status() + ' for ' + response.url());
    });
    page.on('dialog', async (dialog) => {
        problems.push('dialog: ' + dialog.message());
        await dialog.dismiss();
    });

    // Runs the steps, then reports and exits.
    const run = async (steps) => {
        try {
            await steps();
        }
        catch (error) {
            problems.push(error.message);
        }
        await browser.close();
        lines.close();
        for (const problem of problems)
            process.stdout.write('PROBLEM ' + problem + '\n');
        process.stdout.write(problems.length ? 'FAILED\n' : 'PASSED\n');
        process.exit(problems.length ? 1 : 0);
    };

    return {browser, context, page, problems, ask, run};
}
